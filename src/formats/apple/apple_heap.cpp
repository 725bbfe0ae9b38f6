/*
 * Reads the heap container in three ways that share one header layout. range gives the bounds for
 * a walk over the sections, bodySection goes straight to one section by its address, and keywords
 * returns the whole content of an in-memory heap, joining the inflated records when it is
 * compressed. Stored lengths are checked against the file or the region before bytes are taken,
 * and inflated output is bounded by the size of its input.
 */
#include "formats/apple/apple_heap.h"

#include <algorithm>

#include "codec/gzip.h"
#include "codec/gzip_member.h"

namespace tarnwick::apple::AppleHeap {
namespace {

constexpr std::uint64_t kHeaderEnd = 64;  // heap end field; addresses count from here
constexpr std::uint32_t kExtendedMarker = 0xFFFFFFFF;

std::optional<std::uint32_t> u32At(const codec::ByteSource& file, std::uint64_t offset) {
  std::uint8_t b[4];
  if (!codec::fits(offset, 4, file.size()) || !file.readAt(offset, b)) return std::nullopt;
  return codec::readU32LE(codec::ByteView(b, 4), 0);
}

// The first content address for the header values at 68 and 72.
std::int64_t firstAddress(std::uint32_t at68, std::uint32_t at72) {
  // Address 4 is file offset 68, so without an extended header these two values already belong to
  // the content. A zero at 68 cannot be a real start there: scanEntries refuses it as a section
  // length and keywords as a block size.
  return (at68 == 0 && at72 == kExtendedMarker) ? 32 : 4;
}

}  // namespace

std::optional<std::int64_t> integer(codec::ByteView bytes, std::int64_t offset, std::int64_t count) {
  if (offset < 0 || count < 1 || count > 8) return std::nullopt;
  const auto start = static_cast<std::uint64_t>(offset);
  const auto n = static_cast<std::uint64_t>(count);
  if (!codec::fits(start, n, bytes.size())) return std::nullopt;
  std::uint64_t value = 0;
  // Goes from the last byte to the first, so the bytes 34 12 (hexadecimal) give 0x12 and then
  // 0x1234.
  for (std::uint64_t i = n; i-- > 0;) value = (value << 8) | bytes[static_cast<std::size_t>(start + i)];
  // Eight bytes with the top bit set do not fit the signed result and give nothing, although they
  // lie inside the input.
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<HeapRange> range(const codec::ByteSource& file) {
  const auto end = u32At(file, kHeaderEnd);
  const auto at68 = u32At(file, kHeaderEnd + 4);
  const auto at72 = u32At(file, kHeaderEnd + 8);
  if (!end || !at68 || !at72) return std::nullopt;
  const std::int64_t first = firstAddress(*at68, *at72);
  // Reading at 72 succeeded, so the file holds more than 64 bytes.
  if (first >= static_cast<std::int64_t>(*end) || *end > file.size() - kHeaderEnd) return std::nullopt;
  // The heap end counts from offset 64 too: in a file of 100 bytes it may be 36 at most.
  return HeapRange{first, static_cast<std::int64_t>(*end)};
}

std::optional<codec::Bytes> bodySection(const codec::ByteSource& file, std::int64_t address,
                                        bool compressed) {
  // Bounding the address by the file size first keeps the additions below from wrapping.
  if (address < 0 || static_cast<std::uint64_t>(address) > file.size()) return std::nullopt;
  const auto base = static_cast<std::uint64_t>(address) + kHeaderEnd;
  // The section's own length at `base` is not consulted; the payload length after it is enough to
  // find the bytes.
  const auto payload = u32At(file, base + 4);
  if (!payload) return std::nullopt;
  std::uint64_t start = base + 8;
  std::uint64_t length = *payload;
  if (compressed) {
    // The stored length covers a four-byte field before the zlib stream. A payload length of 104
    // at address 4 means 100 stream bytes at file offset 80.
    if (length < 4) return std::nullopt;
    start = base + 12;
    length -= 4;
  }
  auto stored = file.read(start, length);  // checks start and length against the file
  if (!stored) return std::nullopt;
  if (!compressed) return stored;
  // No section inflates past what its bytes plausibly hold as text (a decompression bomb).
  return codec::Gzip::inflateZlib(codec::view(*stored), std::min(kMaxSectionBytes, codec::Gzip::plausibleTextSize(length)));
}

std::optional<codec::Bytes> keywords(codec::ByteView file, bool compressed) {
  const auto end = codec::readU32LE(file, kHeaderEnd);
  const auto at68 = codec::readU32LE(file, kHeaderEnd + 4);
  const auto at72 = codec::readU32LE(file, kHeaderEnd + 8);
  if (!end || !at68 || !at72) return std::nullopt;
  const std::uint64_t first = static_cast<std::uint64_t>(firstAddress(*at68, *at72));
  // The value at 72 was read, so the file is longer than 64 bytes and the subtraction cannot wrap.
  if (*end <= first || *end > file.size() - kHeaderEnd) return std::nullopt;
  const std::uint64_t regionEnd = kHeaderEnd + *end;

  if (!compressed) {
    const std::uint64_t start = kHeaderEnd + first;
    return codec::Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                        file.begin() + static_cast<std::ptrdiff_t>(regionEnd));
  }

  const auto block = codec::readU32LE(file, kHeaderEnd + first);
  // The block size is a divisor further down, so 0 must be refused here.
  if (!block || *block < 1) return std::nullopt;
  // The list may be at most what the region's bytes plausibly hold as text: a few megabytes of
  // records can inflate to gigabytes of keywords (a decompression bomb).
  const std::uint64_t listAtMost = std::min(kMaxKeywordBytes, codec::Gzip::plausibleTextSize(*end - first));
  const std::uint64_t blockSize = *block;
  codec::Bytes result;
  std::uint64_t m = kHeaderEnd + first + 4;
  while (m < regionEnd) {
    const auto length = codec::readU32LE(file, m);
    const auto inflatedLength = codec::readU32LE(file, m + 4);
    if (!length || !inflatedLength) return std::nullopt;
    // A pair of zeros ends the chain early; reaching the end of the region exactly is the other
    // regular end.
    if (*length == 0 && *inflatedLength == 0) return result;
    // The order matters: each of the first two tests keeps a subtraction in the third from
    // wrapping.
    if (*length <= 3 || m + 8 > regionEnd || *length - 4 > regionEnd - (m + 8)) return std::nullopt;
    const std::uint64_t streamLength = *length - 4;
    // Two bytes of zlib header are skipped, and at least one byte must remain to inflate.
    if (streamLength < 3) return std::nullopt;
    const codec::ByteView deflate =
        file.subspan(static_cast<std::size_t>(m + 10), static_cast<std::size_t>(streamLength - 2));
    codec::Bytes record;
    try {
      record = codec::Gzip::inflate(deflate, std::nullopt,
                                    std::min(kMaxSectionBytes, codec::Gzip::plausibleTextSize(streamLength)));
    } catch (const codec::GzipException&) {
      return std::nullopt;
    }
    // Any difference from the stored length makes the whole list unusable, since later keyword
    // records would be read at shifted offsets.
    if (record.size() != *inflatedLength) return std::nullopt;
    // The whole keyword list stays within that bound (at most 1 GiB), however many records inflate well.
    if (record.size() > listAtMost - std::min(listAtMost, result.size())) return std::nullopt;
    result.insert(result.end(), record.begin(), record.end());
    // A record takes length + 4 bytes, padded to whole blocks. With blocks of 1024, length 1020
    // gives 0 here and a step of 1024, while length 1500 gives 1 and a step of 2048.
    const std::uint64_t blocks = (static_cast<std::uint64_t>(*length) + 3) / blockSize;
    // The padded record must fit into the region. Comparing block counts avoids a product that
    // could overflow.
    if ((regionEnd - m) / blockSize <= blocks) return std::nullopt;
    m += blockSize * (blocks + 1);
  }
  return result;
}

}  // namespace tarnwick::apple::AppleHeap
