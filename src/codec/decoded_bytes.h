// Bytes a decoder is about to write: allocated without being zero-filled first (a std::vector
// would set every byte to zero before the decoder overwrites it, doubling the memory traffic of
// every freshly decoded chunk), and with their pages mapped in one call rather than faulted in
// one by one as the decoder reaches them (base/prefault.h). Move-only; immutable once shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/prefault.h"
#include "codec/bytes.h"

namespace tarnwick::codec {

class DecodedBytes {
 public:
  DecodedBytes() = default;
  // `size` bytes, not initialised: the decoder writes them through data().
  explicit DecodedBytes(std::size_t size)
      : data_(size != 0 ? new std::uint8_t[size] : nullptr), size_(size), capacity_(size) {
    base::prefaultForWriting(data_.get(), size);
  }

  std::uint8_t* data() noexcept { return data_.get(); }
  const std::uint8_t* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* begin() const noexcept { return data_.get(); }
  const std::uint8_t* end() const noexcept { return data_.get() + size_; }
  ByteView view() const noexcept { return {data_.get(), size_}; }

  // Keeps the first `size` bytes (at most size()). The allocation is cut to them when they use
  // less than half of it, so a short last chunk holds no more than it needs.
  void truncate(std::size_t size) {
    if (size >= size_) return;
    size_ = size;
    if (size_ < capacity_ / 2) {
      std::unique_ptr<std::uint8_t[]> exact(size_ != 0 ? new std::uint8_t[size_] : nullptr);
      if (size_ != 0) std::memcpy(exact.get(), data_.get(), size_);
      data_ = std::move(exact);
      capacity_ = size_;
    }
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tarnwick::codec
