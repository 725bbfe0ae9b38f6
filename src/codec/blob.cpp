#include "codec/blob.h"

#include <zlib.h>

namespace tarnwick::codec::Deflate {
namespace {

// The whole body DEFLATE-encoded in one call into a buffer sized in advance,
// or nothing when the encoder fails or the output does not fit.
std::optional<Bytes> rawDeflate(ByteView body) {
  if (body.empty()) return std::nullopt;
  // A window no larger than the body needs: the same matches, far less set-up
  // for the short bodies that most articles are.
  int windowBits = 9;
  while (windowBits < MAX_WBITS && (std::size_t{1} << windowBits) < body.size()) ++windowBits;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::nullopt;
  }
  Bytes out(body.size() + body.size() / 100 + 128);
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = ::deflate(&zs, Z_FINISH);
  const std::size_t written = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END || written == 0) return std::nullopt;
  out.resize(written);
  return out;
}

// Decodes a raw DEFLATE payload into exactly `expectedSize` bytes.
std::optional<Bytes> rawInflate(ByteView payload, std::uint32_t expectedSize) {
  if (expectedSize == 0) return Bytes{};
  if (payload.empty()) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  Bytes out(expectedSize);
  zs.next_in = const_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = ::inflate(&zs, Z_FINISH);
  const bool full = zs.avail_out == 0;
  inflateEnd(&zs);
  // A stream that would run longer than the buffer yields its first bytes.
  if (rc == Z_STREAM_END || ((rc == Z_OK || rc == Z_BUF_ERROR) && full)) {
    if (full) return out;
  }
  return std::nullopt;
}

std::uint32_t readLength(ByteView four) { return *readU32LE(four, 0); }

}  // namespace

std::optional<Bytes> compress(ByteView body, std::uint64_t maxBody) {
  if (body.size() > maxBody || body.size() > UINT32_MAX) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes blob;
  if (auto stream = rawDeflate(body); stream && stream->size() < body.size()) {
    blob.reserve(kHeaderSize + stream->size());
    blob.push_back(kMethodDeflate);
    appendU32LE(blob, length);
    blob.insert(blob.end(), stream->begin(), stream->end());
    return blob;
  }
  blob.reserve(kHeaderSize + body.size());
  blob.push_back(kMethodStored);
  appendU32LE(blob, length);
  blob.insert(blob.end(), body.begin(), body.end());
  return blob;
}

std::optional<Bytes> decompress(ByteView blob, std::uint64_t maxBody) {
  if (blob.size() < kHeaderSize) return std::nullopt;
  const std::uint8_t method = blob[0];
  const std::uint32_t length = readLength(blob.subspan(1, 4));
  if (length > maxBody) return std::nullopt;
  const ByteView payload = blob.subspan(kHeaderSize);
  switch (method) {
    case kMethodDeflate:
      return rawInflate(payload, length);
    case kMethodStored:
      if (payload.size() != length) return std::nullopt;
      return Bytes(payload.begin(), payload.end());
    default:
      return std::nullopt;
  }
}

}  // namespace tarnwick::codec::Deflate
