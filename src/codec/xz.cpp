#include "codec/xz.h"

#include <lzma.h>

#include <algorithm>
#include <memory>
#include <new>

namespace tarnwick::codec::Lzma {
namespace {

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

static std::optional<Bytes> decodePrefix(ByteView input, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  if (input.empty()) return std::nullopt;

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kXzMemoryLimit, 0) != LZMA_OK) return std::nullopt;
  const std::unique_ptr<lzma_stream, StreamCloser> closer(&stream);

  stream.next_in = input.data();
  stream.avail_in = input.size();
  // One byte of room past the cap tells output over the cap from output that ends at it.
  const std::uint64_t limit = maxOutput < kMaxDecodedBlock * 64 ? maxOutput + 1 : maxOutput;
  Bytes out;
  for (;;) {
    // Decoded straight into the output: exactly up to the wanted size first, then in doubling steps.
    const std::uint64_t before = out.size();
    std::uint64_t target = before + std::max<std::uint64_t>(kStreamStep, before);
    if (before < wantedBytes) target = std::min(target, wantedBytes);
    target = std::min(target, limit);
    out.resize(static_cast<std::size_t>(target));
    stream.next_out = out.data() + before;
    stream.avail_out = static_cast<std::size_t>(target - before);
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    out.resize(static_cast<std::size_t>(target - stream.avail_out));
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) return std::nullopt;
    if (out.size() > maxOutput) return std::nullopt;
    if (ret == LZMA_STREAM_END || out.size() >= wantedBytes) {
      if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
      return out;
    }
    // With LZMA_FINISH and the whole input handed over, a stalled decoder reports
    // LZMA_BUF_ERROR, so this loop always ends.
  }
}

std::optional<Bytes> decompressPrefix(ByteView input, std::uint64_t wantedBytes, std::uint64_t maxOutput) {
  // The output grows up to the cap at most; a refused allocation is a failure like any other.
  try {
    return decodePrefix(input, wantedBytes, maxOutput);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::codec::Lzma
