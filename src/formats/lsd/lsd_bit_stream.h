// A reader of bit fields (most-significant bit first) and byte-aligned fields over the bytes of
// an LSD file.
//
// Failure is sticky: a read past the end of the data, or a count outside its bounds, sets
// failed() and yields a neutral value (0, an empty view, an empty string); every later read then
// fails as well, except readByte(), which does not look at the flag. Callers test failed() at the
// points where a failure means something to them. ranOut() tells apart the failures that came
// from the data ending too early, so that a caller decoding from a window of a file can retry
// with a larger window.
//
// Threading: one stream per decoding pass and thread. Ownership: the stream borrows the bytes;
// they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::lsd {

class LSDBitStream {
 public:
  explicit LSDBitStream(std::span<const std::uint8_t> data) noexcept : data_(data) {}

  // `count` bits (0 to 64), most-significant bit first; 0 and failure when fewer are left or
  // `count` is above 64. read(0) consumes nothing.
  std::uint64_t read(int count) noexcept;
  // read(1), inline for the Huffman decoders' inner loop.
  std::uint64_t readBit() noexcept {
    if (failed_) return 0;
    if (bitPos_ == 0) {
      if (pos_ < 0 || pos_ >= size()) {
        failRanOut();
        return 0;
      }
      cache_ = data_[static_cast<std::size_t>(pos_)];
      ++pos_;
    }
    const unsigned bit = (static_cast<unsigned>(cache_) >> (7 - bitPos_)) & 1u;
    bitPos_ = (bitPos_ + 1) & 7;
    return bit;
  }
  // `count` bytes at the byte position (bit position ignored); an empty view and failure when
  // fewer remain. The view points into the stream's data.
  std::span<const std::uint8_t> readSome(std::int64_t count) noexcept;
  // The byte at the byte position, also on a failed stream; 0 and failure past the end. The
  // position advances in both cases.
  std::uint8_t readByte() noexcept;
  // Four bytes little-endian, or 0 (and failure) when fewer remain.
  std::uint32_t readU32LE() noexcept;

  // Moves to byte `position` and drops any partly read byte; failure (position unchanged) when
  // it lies outside 0 ... size.
  void seek(std::int64_t position) noexcept;
  // Drops the rest of a partly read byte.
  void align() noexcept { bitPos_ = 0; }

  // Bits not yet read, counting the unread bits of a partly read byte.
  std::uint64_t bitsLeft() const noexcept;
  // The position of the next byte to load.
  std::int64_t position() const noexcept { return pos_; }
  std::int64_t size() const noexcept { return static_cast<std::int64_t>(data_.size()); }

  bool failed() const noexcept { return failed_; }
  // True once a read failed because the data ended before it.
  bool ranOut() const noexcept { return ranOut_; }
  void fail() noexcept { failed_ = true; }
  void failRanOut() noexcept { failed_ = ranOut_ = true; }

 private:
  std::span<const std::uint8_t> data_;
  std::int64_t pos_ = 0;
  int bitPos_ = 0;           // bits already taken from cache_; 0: no partly read byte
  std::uint8_t cache_ = 0;   // the byte being read bit by bit
  bool failed_ = false;
  bool ranOut_ = false;
};

// The number of binary digits of `value` (0 for 0).
int bitLength(std::uint64_t value) noexcept;

}  // namespace tarnwick::lsd
