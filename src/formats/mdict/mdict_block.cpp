/*
 * Decodes MDict blocks: decompressBlock asks decompressBlockPrefix for the full size, which checks
 * the envelope and then copies the payload or hands it to MDictZlib.
 */
#include "formats/mdict/mdict_block.h"

#include <algorithm>

#include "codec/gzip.h"
#include "formats/mdict/mdict_error.h"

namespace tarnwick::mdict {
namespace {
// Applied by integer division: a 100-byte stream may claim up to 104,231 bytes, while at 104,232
// the quotient is 101 and the claim is refused.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
}  // namespace

codec::Bytes MDictZlib::decompress(codec::ByteView stream, std::uint64_t expectedSize) {
  if (stream.size() < 2 || expectedSize > kMaxBlockSize) throw MDictError::decompressionFailed();
  if (expectedSize == 0) return {};
  // DEFLATE expands at most 1032-fold: a larger claim is damage, refused before allocating.
  if (expectedSize / kMaxDeflateRatio > stream.size()) throw MDictError::decompressionFailed();
  // The size check after this call catches a stream that ends before expectedSize bytes.
  auto out = codec::Gzip::inflateChunk(stream.subspan(2), static_cast<std::int64_t>(expectedSize));
  if (!out || out->size() != expectedSize) throw MDictError::decompressionFailed();
  return std::move(*out);
}

codec::Bytes decompressBlock(codec::ByteView block, std::uint64_t expectedSize) {
  return decompressBlockPrefix(block, expectedSize, expectedSize);
}

codec::Bytes decompressBlockPrefix(codec::ByteView block, std::uint64_t expectedSize, std::uint64_t wanted) {
  if (block.size() < 8 || expectedSize > kMaxBlockSize) throw MDictError::decompressionFailed();
  wanted = std::min(wanted, expectedSize);
  const codec::ByteView payload = block.subspan(8);
  switch (block[0]) {
    case 2:
      return MDictZlib::decompress(payload, wanted);
    case 0:
      // The payload is measured against the full expectedSize even when fewer bytes are wanted, so
      // a wrong length shows on a partial read too.
      if (payload.size() != expectedSize) throw MDictError::decompressionFailed();
      return codec::Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(wanted));
    default:
      throw MDictError::unsupportedCompression(block[0]);
  }
}

}  // namespace tarnwick::mdict
