#include "codec/xz.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

namespace tarnwick::codec::Lzma {
namespace {

// Appends `n` bytes, growing the buffer geometrically but never reserving past `cap`.
// REQUIRES: out.size() + n <= cap.
struct StreamCloser {
  void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

}  // namespace

std::optional<Bytes> decompress(ByteView input, std::uint64_t maxOutput) {
  if (input.empty()) return std::nullopt;

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kXzMemoryLimit, 0) != LZMA_OK) return std::nullopt;
  const std::unique_ptr<lzma_stream, StreamCloser> closer(&stream);

  stream.next_in = input.data();
  stream.avail_in = input.size();
  const auto step = std::make_unique_for_overwrite<std::uint8_t[]>(kStreamStep);
  Bytes out;
  for (;;) {
    stream.next_out = step.get();
    stream.avail_out = kStreamStep;
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) return std::nullopt;
    const std::size_t produced = kStreamStep - stream.avail_out;
    if (produced > maxOutput - out.size()) return std::nullopt;  // out.size() <= maxOutput
    appendWithinCap(out, step.get(), produced, maxOutput);
    if (ret == LZMA_STREAM_END) return out;
    // With LZMA_FINISH and the whole input handed over, a stalled decoder reports
    // LZMA_BUF_ERROR, so this loop always ends.
  }
}

}  // namespace tarnwick::codec::Lzma
