#include "codec/blob_encoder.h"

#include <zlib.h>

#include <limits>

#include "codec/blob.h"

namespace tarnwick::codec::Deflate {

namespace {

// Bodies up to this size go through the small stream.
constexpr std::size_t kSmallBody = 4096;

struct DeflateStream {
  z_stream zs{};
  bool ready = false;
  DeflateStream(int level, int windowBits, int memLevel) {
    ready = deflateInit2(&zs, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflateStream() {
    if (ready) deflateEnd(&zs);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

// Two streams: a reset clears the stream's hash table, so most bodies (short articles) use one
// with a 4 KiB window and a 1K-entry hash, and longer ones a full 32 KiB window.
struct BlobEncoder::Stream {
  DeflateStream small;
  DeflateStream large;
  explicit Stream(int level) : small(level, 12, 3), large(level, MAX_WBITS, 8) {}
};

BlobEncoder::BlobEncoder(int level) : stream_(std::make_unique<Stream>(level)) {}

BlobEncoder::~BlobEncoder() = default;

std::optional<Bytes> BlobEncoder::encode(ByteView body, std::uint64_t maxBody) {
  if (body.size() > maxBody || body.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes blob;
  DeflateStream& stream = body.size() <= kSmallBody ? stream_->small : stream_->large;
  if (stream.ready && !body.empty() && body.size() <= std::numeric_limits<uInt>::max()) {
    z_stream& zs = stream.zs;
    deflateReset(&zs);
    // Room for the whole stream: DEFLATE never grows a body by more than this bound.
    scratch_.resize(deflateBound(&zs, static_cast<uLong>(body.size())));
    zs.next_in = const_cast<Bytef*>(body.data());
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = scratch_.data();
    zs.avail_out = static_cast<uInt>(scratch_.size());
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = scratch_.size() - zs.avail_out;
    if (rc == Z_STREAM_END && written > 0 && written < body.size()) {
      blob.reserve(kHeaderSize + written);
      blob.push_back(kMethodDeflate);
      appendU32LE(blob, length);
      blob.insert(blob.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(written));
      return blob;
    }
  }
  blob.reserve(kHeaderSize + body.size());
  blob.push_back(kMethodStored);
  appendU32LE(blob, length);
  blob.insert(blob.end(), body.begin(), body.end());
  return blob;
}

}  // namespace tarnwick::codec::Deflate
