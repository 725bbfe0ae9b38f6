/*
 * Reads numbers and byte runs from a private copy of the data, advancing the position only after a
 * bounds check passes.
 */
#include "formats/common/reader_bytes.h"

namespace tarnwick::common {

ReaderBytes::ReaderBytes(codec::Bytes data) : data_(std::make_shared<const codec::Bytes>(std::move(data))) {}

ReaderBytes::ReaderBytes(codec::ByteView data)
    : data_(std::make_shared<const codec::Bytes>(data.begin(), data.end())) {}

std::optional<codec::Bytes> ReaderBytes::take(std::int64_t n) {
  // Comparing with remaining() avoids adding a huge n to the position, which could overflow.
  if (n < 0 || n > remaining()) return std::nullopt;
  const auto begin = data_->begin() + position_;
  codec::Bytes out(begin, begin + n);
  position_ += n;
  return out;
}

std::optional<std::int64_t> ReaderBytes::number(int n, bool littleEndian) {
  if (n < 1 || n > 5 || n > remaining()) return std::nullopt;
  const std::uint8_t* p = data_->data() + position_;
  std::int64_t value = 0;
  // Bytes 01 02 give 258, or 513 when little-endian; five bytes stay below 2^40, so the value
  // cannot overflow.
  for (int i = 0; i < n; ++i) value = value * 256 + p[littleEndian ? n - 1 - i : i];
  position_ += n;
  return value;
}

std::optional<codec::Bytes> ReaderBytes::field(int n, bool littleEndian) {
  const auto length = number(n, littleEndian);
  if (!length) return std::nullopt;
  return take(*length);
}

}  // namespace tarnwick::common
