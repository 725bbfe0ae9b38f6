// Test-side encoders built directly on zlib (never on our decoders), small byte-poking helpers
// and the sample text and counting source shared by the codec tests (which compile in unity
// batches: one definition here rather than one per file).
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/data_store.h"
#include "files.h"

namespace tarnwick::codec::testutil {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A raw DEFLATE stream (no wrapper) of `body`, finished with a final block.
inline Bytes rawDeflate(const Bytes& body, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, body.size()));
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

inline std::uint32_t crcOf(const Bytes& body) {
  return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), body.data(),
                                          static_cast<uInt>(body.size())));
}

inline void putU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void putU32(Bytes& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}
inline void setU16(Bytes& out, std::size_t pos, std::uint32_t v) {
  out[pos] = static_cast<std::uint8_t>(v);
  out[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void setU32(Bytes& out, std::size_t pos, std::uint32_t v) {
  setU16(out, pos, v & 0xFFFF);
  setU16(out, pos + 2, v >> 16);
}
inline std::uint32_t getU32(const Bytes& in, std::size_t pos) {
  return in[pos] | (in[pos + 1] << 8) | (in[pos + 2] << 16) | (std::uint32_t{in[pos + 3]} << 24);
}

inline Bytes randomBytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes slice(const Bytes& all, std::int64_t offset, std::int64_t size) {
  return Bytes(all.begin() + offset, all.begin() + offset + size);
}

// The dictzip tool's chunk length.
constexpr std::int64_t kDictzipChunk = 58315;

// WordNet's adverbs, a real text of about 500 KiB: more than one decoding step.
inline const std::string& wordnetAdverbs() {
  static const std::string text = tarnwick::testing::readText("/usr/share/wordnet/data.adv");
  return text;
}

// Counts the reads that reach the underlying bytes.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return inner_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    ++reads;
    return inner_.readAt(offset, out);
  }
  mutable std::atomic<int> reads{0};

 private:
  MemoryByteSource inner_;
};

}  // namespace tarnwick::codec::testutil
