/*
 * Builds a whole Slob file in memory by appending its fields in file order to one byte vector.
 * Offsets and sizes that are not known yet are first written as zeros and patched with putBE once
 * the data after them exists. The positions noted on the way go to the caller through SlobLayout.
 * Refs and bins are written as given, without sorting or checking, so a test can describe an
 * inconsistent file.
 */
#include "slob_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <stdexcept>

namespace tarnwick::slob::testing {

namespace {

// Writes the lowest `width` bytes, highest first: 0x1234 at width 2 gives 0x12, 0x34. Higher bits
// are dropped.
void appendBE(codec::Bytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendRaw(codec::Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The length takes one byte, so the text must not exceed 255 bytes.
void appendTiny(codec::Bytes& out, const std::string& text) {
  appendBE(out, text.size(), 1);
  appendRaw(out, text);
}

// The two-byte length allows up to 65,535 bytes.
void appendText(codec::Bytes& out, const std::string& text) {
  appendBE(out, text.size(), 2);
  appendRaw(out, text);
}

codec::Bytes zlibCompress(const codec::Bytes& input) {
  // compress2 reads length as the room available and sets it to the bytes written, hence the
  // resize afterwards.
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  codec::Bytes out(length);
  if (compress2(out.data(), &length, input.data(), static_cast<uLong>(input.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  out.resize(length);
  return out;
}

// A bare LZMA2 stream (no container), as Slob's "lzma2" bins hold.
codec::Bytes lzma2Compress(const codec::Bytes& input) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 1) != 0) throw std::runtime_error("lzma2 preset failed");
  // The filter list points at options, which must live until the encoding is done.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Leaves room for input that does not shrink: 16,000 bytes get 16,000 + 1,000 + 4,096. Too
  // little room would make the encoder fail and this function throw.
  codec::Bytes out(input.size() + input.size() / 16 + 4096);
  std::size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, input.data(), input.size(), out.data(), &written, out.size()) !=
      LZMA_OK) {
    throw std::runtime_error("lzma2 compress failed");
  }
  out.resize(written);
  return out;
}

}  // namespace

// Changes existing bytes without growing the vector; at() throws when the field would run past the
// end.
void putBE(codec::Bytes& bytes, std::uint64_t pos, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

codec::Bytes writeSlob(const SlobContents& contents, SlobLayout* layout) {
  SlobLayout where;
  codec::Bytes out = {0x21, 0x2D, 0x31, 0x53, 0x4C, 0x4F, 0x42, 0x1F};
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + i));
  appendTiny(out, contents.encoding);
  appendTiny(out, contents.compression);
  appendBE(out, contents.tags.size(), 1);
  for (const auto& [name, value] : contents.tags) {
    appendTiny(out, name);
    appendTiny(out, value);
  }
  appendBE(out, contents.contentTypes.size(), 1);
  for (const auto& type : contents.contentTypes) appendText(out, type);
  // Counts items over all bins, not refs, since several refs may share an item.
  std::uint64_t blobCount = 0;
  for (const auto& bin : contents.bins) blobCount += bin.size();
  appendBE(out, blobCount, 4);
  where.storeOffsetField = out.size();
  appendBE(out, 0, 8);  // store offset, patched below
  const std::uint64_t fileSizeField = out.size();
  appendBE(out, 0, 8);
  where.refCountField = out.size();
  appendBE(out, contents.refs.size(), 4);
  where.refPosTable = out.size();
  out.resize(out.size() + 8 * contents.refs.size());
  const std::uint64_t refData = out.size();
  for (std::size_t r = 0; r < contents.refs.size(); ++r) {
    const SlobRef& ref = contents.refs[r];
    // Positions count from the end of the table. A ref with key "w100" and no fragment takes 2 + 4
    // + 4 + 2 + 1 = 13 bytes, so the entries start 0, 13.
    putBE(out, where.refPosTable + 8 * r, out.size() - refData, 8);
    where.refItems.push_back(out.size());
    appendText(out, ref.key);
    appendBE(out, ref.bin, 4);
    appendBE(out, ref.item, 2);
    appendTiny(out, ref.fragment);
  }

  where.storeOffset = out.size();
  putBE(out, where.storeOffsetField, where.storeOffset, 8);
  appendBE(out, contents.bins.size(), 4);
  where.binPosTable = out.size();
  out.resize(out.size() + 8 * contents.bins.size());
  const std::uint64_t storeData = out.size();
  for (std::size_t b = 0; b < contents.bins.size(); ++b) {
    const auto& items = contents.bins[b];
    putBE(out, where.binPosTable + 8 * b, out.size() - storeData, 8);
    where.binHeaders.push_back(out.size());
    appendBE(out, items.size(), 4);
    for (const SlobItem& item : items) out.push_back(item.type);
    codec::Bytes content;
    codec::Bytes bodies;
    for (const SlobItem& item : items) {
      // Taken before the body is appended, so it is the item's start within the bodies: "ab" and
      // "cde" get 0 and 6.
      appendBE(content, bodies.size(), 4);
      // A false length alters this field alone; the text and the later offsets keep their real
      // sizes.
      appendBE(bodies, item.claimedLength != 0 ? item.claimedLength : item.content.size(), 4);
      appendRaw(bodies, item.content);
    }
    content.insert(content.end(), bodies.begin(), bodies.end());
    const codec::Bytes block = contents.compression == "zlib"    ? zlibCompress(content)
                               : contents.compression == "lzma2" ? lzma2Compress(content)
                                                                 : content;
    // This is the size of the block as stored, after compression, not of the decoded content.
    appendBE(out, block.size(), 4);
    out.insert(out.end(), block.begin(), block.end());
  }
  // Patched last, when the vector has its final size.
  putBE(out, fileSizeField, out.size(), 8);
  if (layout != nullptr) *layout = std::move(where);
  return out;
}

}  // namespace tarnwick::slob::testing
