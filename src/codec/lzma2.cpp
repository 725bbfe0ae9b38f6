#include "codec/lzma2.h"

#include <lzma.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarnwick::codec::Lzma2 {
namespace {

// What the walk over the chunk headers learns before any decoding.
struct ChunkLayout {
  std::size_t end = 0;           // one past the 00 end marker
  std::uint64_t outputSize = 0;  // sum of the unpacked sizes
  std::uint64_t longestRun = 0;  // most output between two dictionary resets
};

std::uint32_t readU16BE(ByteView data, std::size_t pos) {
  return (std::uint32_t{data[pos]} << 8) | data[pos + 1];
}

// A properties byte encodes (pb × 5 + lp) × 9 + lc; LZMA2 allows lc + lp ≤ 4.
bool validProperties(std::uint8_t props) {
  if (props > 224) return false;
  const int lc = props % 9;
  const int lp = (props / 9) % 5;
  return lc + lp <= 4;
}

// Walks the chunk headers and checks everything that can be checked without decoding.
std::optional<ChunkLayout> scanChunks(ByteView input, std::uint64_t maxOutput) {
  ChunkLayout layout;
  std::uint64_t run = 0;
  std::size_t pos = 0;
  for (;;) {
    if (pos >= input.size()) return std::nullopt;  // no end marker
    const std::uint8_t control = input[pos];
    if (control == 0x00) {
      layout.end = pos + 1;
      layout.longestRun = std::max(layout.longestRun, run);
      return layout;
    }
    std::uint64_t unpacked = 0;
    std::uint64_t dataSize = 0;
    std::size_t headerSize = 0;
    bool resetsDictionary = false;
    if (control <= 0x02) {  // uncompressed chunk, 01 resetting the dictionary
      headerSize = 3;
      if (!fits(pos, headerSize, input.size())) return std::nullopt;
      unpacked = readU16BE(input, pos + 1) + 1;
      dataSize = unpacked;
      resetsDictionary = control == 0x01;
    } else if (control < 0x80) {
      return std::nullopt;
    } else {  // LZMA chunk; C0 and above carry a properties byte, E0 and above reset
      headerSize = control >= 0xC0 ? 6 : 5;
      if (!fits(pos, headerSize, input.size())) return std::nullopt;
      unpacked = ((std::uint64_t{control} & 0x1F) << 16) + readU16BE(input, pos + 1) + 1;
      dataSize = readU16BE(input, pos + 3) + 1;
      if (dataSize < 5) return std::nullopt;
      if (control >= 0xC0 && !validProperties(input[pos + 5])) return std::nullopt;
      resetsDictionary = control >= 0xE0;
    }
    const std::size_t dataStart = pos + headerSize;
    if (!fits(dataStart, dataSize, input.size())) return std::nullopt;
    if (unpacked > maxOutput - layout.outputSize) return std::nullopt;
    if (resetsDictionary) {
      layout.longestRun = std::max(layout.longestRun, run);
      run = 0;
    }
    layout.outputSize += unpacked;
    run += unpacked;
    pos = dataStart + static_cast<std::size_t>(dataSize);
  }
}

struct StreamCloser {
  void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

}  // namespace

std::optional<std::uint64_t> outputSize(ByteView input, std::uint64_t maxOutput) {
  if (input.empty()) return std::nullopt;
  const auto layout = scanChunks(input, maxOutput);
  if (!layout) return std::nullopt;
  return layout->outputSize;
}

Decoder::Decoder(ByteView input, std::uint64_t maxOutput) : input_(input), maxOutput_(maxOutput) {}

std::optional<Bytes> Decoder::run() const { return decode(std::numeric_limits<std::uint64_t>::max()); }

std::optional<Bytes> Decoder::runPrefix(std::uint64_t wanted) const { return decode(wanted); }

std::optional<Bytes> Decoder::decode(std::uint64_t wanted) const {
  if (input_.empty()) return std::nullopt;
  const auto layout = scanChunks(input_, maxOutput_);
  if (!layout) return std::nullopt;
  if (layout->outputSize == 0) return Bytes{};  // the stream is just its end marker
  const bool whole = wanted >= layout->outputSize;
  const std::uint64_t outputSize = whole ? layout->outputSize : wanted;
  if (outputSize == 0) return Bytes{};

  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) return std::nullopt;
  // Distances never exceed the output since the last reset, so that run is the dictionary
  // the stream can need (LZMA distances themselves stop below 4 GiB).
  constexpr std::uint64_t kLargestDictionary = std::numeric_limits<std::uint32_t>::max() - 15;
  // A prefix reaches back no further than its own length.
  options.dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      std::min(layout->longestRun, outputSize), LZMA_DICT_SIZE_MIN, kLargestDictionary));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
  const std::unique_ptr<lzma_stream, StreamCloser> closer(&stream);

  Bytes out(static_cast<std::size_t>(outputSize));
  stream.next_in = input_.data();
  stream.avail_in = layout->end;
  std::size_t done = 0;
  for (;;) {
    const std::size_t room = std::min(kStreamStep, out.size() - done);
    stream.next_out = out.data() + done;
    stream.avail_out = room;
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    done += room - stream.avail_out;
    if (!whole && done == out.size() && (ret == LZMA_OK || ret == LZMA_STREAM_END)) return out;
    if (ret == LZMA_STREAM_END) {
      if (done != out.size()) return std::nullopt;
      return out;
    }
    // A stalled decoder reports LZMA_BUF_ERROR, so this loop always ends.
    if (ret != LZMA_OK) return std::nullopt;
  }
}

}  // namespace tarnwick::codec::Lzma2
