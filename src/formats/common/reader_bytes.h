// A forward-only cursor over a byte buffer for the binary formats (Babylon, Sdict, Apple): fixed-width
// unsigned numbers of 1 to 5 bytes (big- or little-endian) and length-prefixed fields.
// A read that does not fit returns nothing instead of failing, and never reads out of bounds.
//
// Ownership: the cursor holds its own copy of the bytes (shared, immutable), so it never
// points into a caller's buffer or a mapped file. Copying a cursor copies its position; copies
// advance independently. A cursor is a value for one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "codec/bytes.h"

namespace tarnwick::common {

class ReaderBytes {
 public:
  explicit ReaderBytes(codec::Bytes data);
  explicit ReaderBytes(codec::ByteView data);

  std::int64_t position() const noexcept { return position_; }
  std::int64_t size() const noexcept { return static_cast<std::int64_t>(data_->size()); }
  std::int64_t remaining() const noexcept { return size() - position_; }

  // The next n bytes (n >= 0; 0 gives an empty buffer). Nothing, without moving, when fewer
  // remain or n is negative.
  std::optional<codec::Bytes> take(std::int64_t n);

  // An unsigned number of n bytes (1 <= n <= 5), most significant byte first unless
  // `littleEndian`. Nothing, without moving, for another n or when fewer bytes remain.
  std::optional<std::int64_t> number(int n, bool littleEndian);

  // A field whose length is an n-byte number (as number()) followed by that many bytes.
  // When the prefix reads but the body does not fit, the cursor stays after the prefix and
  // the result is nothing; when the prefix does not read, the cursor does not move.
  std::optional<codec::Bytes> field(int n, bool littleEndian);

 private:
  std::shared_ptr<const codec::Bytes> data_;
  std::int64_t position_ = 0;
};

}  // namespace tarnwick::common
