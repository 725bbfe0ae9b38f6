// The compressed-block envelope every MDict key-block information, key block and record block
// is stored in: a type byte (0 stored, 2 zlib; 1 is LZO, which is refused like any other type),
// three ignored bytes, a 4-byte checksum (not verified) and the payload.
//
// Pure functions; thread-safe. Decoding is bounded by the expected size, at most 256 MiB.
#pragma once

#include <cstdint>

#include "codec/bytes.h"

namespace tarnwick::mdict {

// The largest block, record or section the reader decodes: 256 MiB.
inline constexpr std::uint64_t kMaxBlockSize = 268'435'456;

// The most bytes a block that decodes to `decodedSize` bytes can take when stored: the envelope
// plus zlib's worst case for data that does not compress. A larger stored size is damage.
constexpr std::uint64_t maxStoredSize(std::uint64_t decodedSize) noexcept {
  return decodedSize + decodedSize / 1000 + 65'536;
}

// A compressed block decoded to exactly `expectedSize` bytes.
// Throws MDictError: decompressionFailed (short block, size over the cap, payload of the wrong
// length or a stream that decodes short), unsupportedCompression (type other than 0 and 2).
codec::Bytes decompressBlock(codec::ByteView block, std::uint64_t expectedSize);

// Only the first `wanted` bytes (at most `expectedSize`) of the same block: a zlib stream is
// decoded that far and no further. The same errors as decompressBlock.
codec::Bytes decompressBlockPrefix(codec::ByteView block, std::uint64_t expectedSize, std::uint64_t wanted);

namespace MDictZlib {
// A zlib stream (its 2-byte header skipped, the trailer not checked) decoded into exactly
// `expectedSize` bytes; longer output is cut there. Throws MDictError::decompressionFailed.
codec::Bytes decompress(codec::ByteView stream, std::uint64_t expectedSize);
}  // namespace MDictZlib

}  // namespace tarnwick::mdict
