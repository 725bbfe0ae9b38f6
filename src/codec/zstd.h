// Zstandard frames: decoding the first frame of a buffer, and writing frames of raw blocks.
//
// `decompress` decodes the first Zstandard frame of `input` and returns its content, or nothing
// on every failure; it never throws and returns no partial output. Refused: a wrong magic
// number (a leading skippable frame included), the reserved descriptor bit set, a declared
// content size above `maxOutput`, a truncated frame (a missing 4-byte checksum included),
// damaged block data, a back-reference before the start of the output, and output over
// `maxOutput` (exactly `maxOutput` bytes are accepted). Not checked: the content checksum
// (a wrong checksum decodes normally). A dictionary identifier is read and ignored: no
// dictionary is ever supplied, and a frame decodes as long as its data does not need one.
// Bytes after the first frame, further frames included, are ignored.
//
// `decompressPrefix` decodes the same frame only until at least `wantedBytes` of output exist,
// or to its end when it ends sooner: the result is the frame's first bytes, at least
// min(wantedBytes, content size) of them (decoding stops at the end of the block that reaches
// `wantedBytes`, so a few more may come). The same refusals and caps as `decompress` apply to
// what it decodes; the frame's block structure is walked to its end first (so a truncated frame
// is refused), but damage in blocks after the stopping point goes unnoticed.
// `decompress` is `decompressPrefix` with no stopping point.
//
// `compress` writes one frame holding its input in raw (uncompressed) blocks; it never fails.
// `hasMagic` is true when `input` begins with the frame magic number 28 B5 2F FD.
//
// Decoding runs block by block straight into the output, which is reserved once: at the declared
// content size, or else at the bound its block headers give (128 KiB per block), never above
// `maxOutput`; a reservation far larger than the result is given back before returning. Thread-safe: pure functions; every call has its own state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec::Zstd {

inline constexpr std::uint32_t kFrameMagic = 0xFD2FB528;

// Largest raw block the writer emits: 128 KiB.
inline constexpr std::size_t kMaxRawBlock = 131'072;

bool hasMagic(ByteView input);

std::optional<Bytes> decompress(ByteView input, std::uint64_t maxOutput = kMaxDecodedBlock);

std::optional<Bytes> decompressPrefix(ByteView input, std::uint64_t wantedBytes,
                                      std::uint64_t maxOutput = kMaxDecodedBlock);

Bytes compress(ByteView input);

// The first frame of a buffer decoded in steps: each decodeTo() goes on from where the last one
// stopped, so a reader that wants the start of a frame now and more of it later decodes every
// block once. The output is allocated once at the frame's bound (its content size when declared;
// at most `maxOutput`), is not zero-filled and never moves, and its decoded bytes never change.
// The same refusals and caps as decompressPrefix apply.
// Decoding contexts are taken from a small process-wide pool and given back when the frame ends,
// fails or the decoder is destroyed.
// Threading: decodeTo(), finished(), failed() and heldBytes() are for one caller at a time (the
// caller's lock). data(), size() and capacity() may be read from any thread at any time, without
// that lock: the bytes [data(), data() + size()) are complete and stay as they are (size() is
// published after the bytes it covers), so a reader whose bytes are already decoded never waits
// for a step that decodes further.
class StepDecoder {
 public:
  // Nothing when the frame's header is refused, the frame is truncated or the output cannot be
  // allocated. `input` holds the frame (anything after it is ignored) and is kept until the end.
  static std::unique_ptr<StepDecoder> start(Bytes input, std::uint64_t maxOutput = kMaxDecodedBlock);
  ~StepDecoder();
  StepDecoder(const StepDecoder&) = delete;
  StepDecoder& operator=(const StepDecoder&) = delete;

  // Decodes on until at least `wanted` bytes exist or the frame ends; false when damage stops it
  // short of `wanted` (the decoder then stays failed; the bytes before the damage stay valid and
  // later calls that want no more than them succeed).
  bool decodeTo(std::uint64_t wanted);
  const std::uint8_t* data() const noexcept { return out_.get(); }
  std::uint64_t size() const noexcept { return size_.load(std::memory_order_acquire); }
  // The most the frame can decode to: the size of the output allocated for it.
  std::uint64_t capacity() const noexcept { return capacity_; }
  bool finished() const noexcept { return finished_; }
  bool failed() const noexcept { return failed_; }
  // What the decoder holds: the output decoded so far and, until the frame ends, the input.
  std::uint64_t heldBytes() const noexcept;

 private:
  StepDecoder() = default;
  void release() noexcept;  // gives the context and the input back
  Bytes input_;
  Bytes head_;
  std::size_t headPos_ = 0;
  std::size_t bodyStart_ = 0;
  std::size_t bodyEnd_ = 0;
  std::size_t bodyPos_ = 0;
  struct Freer {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t, Freer> out_;
  std::uint64_t capacity_ = 0;
  std::atomic<std::uint64_t> size_{0};  // written by decodeTo() only
  void* context_ = nullptr;  // ZSTD_DCtx
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace tarnwick::codec::Zstd
