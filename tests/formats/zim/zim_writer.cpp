/*
 * Serialises a ZimContents into one buffer, in the order header, MIME list, directory entries, URL
 * pointer list, cluster pointer list, clusters, checksum bytes. Positions are known only once the
 * parts before them have been appended, so the header starts as zeros and putLE patches its
 * position fields at the end. Entries and clusters are not checked against each other, which lets
 * a test describe an inconsistent archive.
 */
#include "zim_writer.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace tarnwick::zim::testing {

namespace {

// Lowest byte first, and bits beyond `width` bytes are dropped: 0x1234 with width 2 appends 34 12.
void appendLE(codec::Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The zero is what ends the string for a reader, so text must not contain one itself.
void appendString(codec::Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// Each compressing case sizes the buffer for the library's worst case and then trims it to what
// was written; untrimmed, the padding would land in the archive.
codec::Bytes compressed(std::uint8_t method, const codec::Bytes& input) {
  codec::Bytes out;
  switch (method) {
    case 2: {
      // Goes into compress2 as the buffer's capacity and comes back as the compressed size.
      uLongf length = compressBound(static_cast<uLong>(input.size()));
      out.resize(length);
      if (compress2(out.data(), &length, input.data(), static_cast<uLong>(input.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib failed");
      }
      out.resize(length);
      return out;
    }
    case 4: {
      out.resize(lzma_stream_buffer_bound(input.size()));
      std::size_t written = 0;
      if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, input.data(), input.size(), out.data(),
                                  &written, out.size()) != LZMA_OK) {
        throw std::runtime_error("xz failed");
      }
      out.resize(written);
      return out;
    }
    case 5: {
      out.resize(ZSTD_compressBound(input.size()));
      const std::size_t written = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 3);
      if (ZSTD_isError(written)) throw std::runtime_error("zstd failed");
      out.resize(written);
      return out;
    }
    default:
      return input;  // stored, or a method the reader refuses
  }
}

}  // namespace

// Unlike appendLE this never grows the buffer, so the bytes must already exist.
void putLE(codec::Bytes& bytes, std::uint64_t pos, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

codec::Bytes writeZim(const ZimContents& contents, ZimLayout* layout) {
  ZimLayout where;
  const std::uint64_t header = contents.checksumField ? 80 : 72;
  codec::Bytes out(header, 0);
  putLE(out, 0, 0x044D495A, 4);
  putLE(out, 4, 6, 2);
  putLE(out, 6, contents.minorVersion, 2);
  putLE(out, 24, contents.entries.size(), 4);
  putLE(out, 28, contents.clusters.size(), 4);
  putLE(out, 56, header, 8);                 // MIME list right after the header
  putLE(out, 64, 0xFFFFFFFFFFFFFFFFull, 8);  // no main page (overwritten by the list when short)
  for (const auto& mime : contents.mimeTypes) appendString(out, mime);
  // An empty string ends the MIME list.
  out.push_back(0);

  for (const ZimEntry& entry : contents.entries) {
    where.dirents.push_back(out.size());
    appendLE(out, entry.mime, 2);
    out.push_back(0);  // parameter length
    out.push_back(static_cast<std::uint8_t>(entry.ns));
    appendLE(out, 0, 4);  // revision
    appendLE(out, entry.cluster, 4);
    // A redirect's record has no blob number, so its URL starts at byte 12 instead of 16.
    if (entry.mime != 0xFFFF) appendLE(out, entry.blob, 4);
    appendString(out, entry.url);
    appendString(out, entry.title);
  }
  where.urlPointerList = out.size();
  for (const std::uint64_t dirent : where.dirents) appendLE(out, dirent, 8);

  codec::Bytes clusterBytes;
  std::vector<std::uint64_t> clusterOffsets;
  for (const ZimCluster& cluster : contents.clusters) {
    const std::uint64_t width = cluster.extended ? 8 : 4;
    codec::Bytes body;
    // Offsets count from the start of this table, which has one more slot than there are blobs.
    // Blobs of 5 and 3 bytes with 4-byte offsets give 12, 17, 20.
    std::uint64_t offset = width * (cluster.blobs.size() + 1);
    appendLE(body, offset, static_cast<int>(width));
    for (std::size_t b = 0; b < cluster.blobs.size(); ++b) {
      offset += cluster.blobs[b].size();
      const bool last = b + 1 == cluster.blobs.size();
      // A claimed end alters the table only; the blob's bytes are still written whole.
      appendLE(body, last && cluster.claimedEnd != 0 ? cluster.claimedEnd : offset, static_cast<int>(width));
    }
    for (const auto& blob : cluster.blobs) body.insert(body.end(), blob.begin(), blob.end());
    clusterOffsets.push_back(clusterBytes.size());
    // The info byte stays outside the compressed payload, since it tells a reader how to
    // decompress it. An extended Zstandard cluster gives 0x15.
    clusterBytes.push_back(static_cast<std::uint8_t>(cluster.compression | (cluster.extended ? 0x10 : 0)));
    const codec::Bytes payload = compressed(cluster.compression, body);
    clusterBytes.insert(clusterBytes.end(), payload.begin(), payload.end());
  }
  where.clusterPointerList = out.size();
  // Leaves room for the pointer list appended next: with 1000 bytes so far and 3 clusters, the
  // clusters start at 1024.
  const std::uint64_t clustersStart = out.size() + 8 * contents.clusters.size();
  for (const std::uint64_t offset : clusterOffsets) {
    where.clusters.push_back(clustersStart + offset);
    appendLE(out, clustersStart + offset, 8);
  }
  out.insert(out.end(), clusterBytes.begin(), clusterBytes.end());
  where.checksum = out.size();
  out.resize(out.size() + 16, 0);  // an MD5 the reader does not verify
  putLE(out, 32, where.urlPointerList, 8);
  putLE(out, 48, where.clusterPointerList, 8);
  if (contents.checksumField) putLE(out, 72, where.checksum, 8);
  // Moved out last, because the header patches above still read it.
  if (layout != nullptr) *layout = std::move(where);
  return out;
}

}  // namespace tarnwick::zim::testing
