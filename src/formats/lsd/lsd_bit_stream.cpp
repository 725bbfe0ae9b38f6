/*
 * Takes bit fields and whole bytes from a borrowed span through one shared byte position. A bit
 * read loads a byte into cache_ and moves pos_ past it at once, so while bitPos_ is nonzero pos_
 * already names the following byte. readSome() and readByte() start at pos_ and leave bitPos_
 * alone, so a caller that switches from bits to bytes and back calls align() or seek() between
 * them.
 */
#include "formats/lsd/lsd_bit_stream.h"

#include <algorithm>
#include <bit>

namespace tarnwick::lsd {

int bitLength(std::uint64_t value) noexcept { return static_cast<int>(std::bit_width(value)); }

std::uint64_t LSDBitStream::bitsLeft() const noexcept {
  std::uint64_t bits = 0;
  if (pos_ >= 0 && pos_ < size()) bits = static_cast<std::uint64_t>(size() - pos_) * 8;
  if (bitPos_ != 0) bits += static_cast<std::uint64_t>(8 - bitPos_);
  return bits;
}

std::uint64_t LSDBitStream::read(int count) noexcept {
  if (failed_ || count < 0 || count > 64) {
    failed_ = true;
    return 0;
  }
  if (bitsLeft() < static_cast<std::uint64_t>(count)) {
    failRanOut();
    return 0;
  }
  std::uint64_t result = 0;
  while (count > 0) {
    if (bitPos_ == 0) {
      cache_ = data_[static_cast<std::size_t>(pos_)];
      ++pos_;
    }
    const int available = 8 - bitPos_;
    const int take = std::min(available, count);
    // With bitPos_ 3 and count 4, available is 5 and take is 4: the byte is shifted right by 1 and
    // masked with 0xF, leaving its lowest bit for the next read.
    const unsigned bits = (static_cast<unsigned>(cache_) >> (available - take)) & ((1u << take) - 1u);
    result = (result << take) | bits;
    bitPos_ = (bitPos_ + take) % 8;
    count -= take;
  }
  return result;
}

std::span<const std::uint8_t> LSDBitStream::readSome(std::int64_t count) noexcept {
  if (failed_ || count < 0 || pos_ < 0) {
    failed_ = true;
    return {};
  }
  // readByte() can move pos_ beyond the end, so that is tested before the subtraction.
  if (pos_ > size() || count > size() - pos_) {
    failRanOut();
    return {};
  }
  auto bytes = data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(count));
  pos_ += count;
  return bytes;
}

std::uint8_t LSDBitStream::readByte() noexcept {
  std::uint8_t byte = 0;
  if (pos_ >= 0 && pos_ < size()) {
    byte = data_[static_cast<std::size_t>(pos_)];
  } else {
    failRanOut();
  }
  ++pos_;
  return byte;
}

std::uint32_t LSDBitStream::readU32LE() noexcept {
  auto b = readSome(4);
  if (b.size() < 4) return 0;
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void LSDBitStream::seek(std::int64_t position) noexcept {
  if (position < 0 || position > size()) {
    failRanOut();
    return;
  }
  pos_ = position;
  bitPos_ = 0;
}

}  // namespace tarnwick::lsd
