// A cursor over a byte buffer reading the big-endian numbers of the MDict layout. Every read
// checks the bytes left first and fails with MDictError::unexpectedEndOfFile (needed: the width
// asked, available: the bytes left) without moving. Not thread-safe (a local working object).
#pragma once

#include <cstdint>

#include "codec/bytes.h"
#include "formats/mdict/mdict_error.h"

namespace tarnwick::mdict {

class MDictByteReader {
 public:
  // A start outside the buffer puts the cursor at its end.
  explicit MDictByteReader(codec::ByteView data, std::uint64_t start = 0)
      : data_(data), cursor_(start <= data.size() ? start : data.size()) {}

  codec::ByteView view() const noexcept { return data_; }
  std::uint64_t cursor() const noexcept { return cursor_; }
  std::uint64_t remaining() const noexcept { return data_.size() - cursor_; }
  bool atEnd() const noexcept { return cursor_ == data_.size(); }

  void ensure(std::uint64_t count) const {
    if (count > remaining()) {
      throw MDictError::unexpectedEndOfFile(static_cast<std::int64_t>(count), static_cast<std::int64_t>(remaining()));
    }
  }

  std::uint16_t readUInt16BE() { return static_cast<std::uint16_t>(readBE(2)); }
  std::uint32_t readUInt32BE() { return static_cast<std::uint32_t>(readBE(4)); }
  std::uint64_t readUInt64BE() { return readBE(8); }
  std::uint32_t readUInt32LE() {
    ensure(4);
    const auto v = *codec::readU32LE(data_, cursor_);
    cursor_ += 4;
    return v;
  }
  std::uint8_t readByte() {
    ensure(1);
    return data_[cursor_++];
  }

  // The next `count` bytes, advancing past them.
  codec::ByteView take(std::uint64_t count) {
    ensure(count);
    const codec::ByteView out = data_.subspan(cursor_, count);
    cursor_ += count;
    return out;
  }
  void skip(std::uint64_t count) {
    ensure(count);
    cursor_ += count;
  }

 private:
  std::uint64_t readBE(unsigned width) {
    ensure(width);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | data_[cursor_ + i];
    cursor_ += width;
    return value;
  }

  codec::ByteView data_;
  std::uint64_t cursor_;
};

}  // namespace tarnwick::mdict
