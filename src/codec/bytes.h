// Byte buffers shared by the codecs, and bounds-checked little-endian readers.
//
// Every reader checks the position against the view's size in the overflow-safe
// form (pos <= size && n <= size - pos) and returns nothing on a short view
// instead of reading past the end. All functions are pure and thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick::codec {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// True when `length` bytes starting at `offset` lie inside a buffer of `size` bytes.
constexpr bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) noexcept {
  return offset <= size && length <= size - offset;
}

// The `length` bytes at `offset`, or nothing when they do not lie inside `data`.
inline std::optional<ByteView> sliceAt(ByteView data, std::uint64_t offset,
                                       std::uint64_t length) noexcept {
  if (!fits(offset, length, data.size())) return std::nullopt;
  return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

inline std::optional<std::uint8_t> readU8(ByteView data, std::uint64_t pos) noexcept {
  if (!fits(pos, 1, data.size())) return std::nullopt;
  return data[static_cast<std::size_t>(pos)];
}

inline std::optional<std::uint16_t> readU16LE(ByteView data, std::uint64_t pos) noexcept {
  if (!fits(pos, 2, data.size())) return std::nullopt;
  const std::uint8_t* p = data.data() + pos;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::optional<std::uint32_t> readU32LE(ByteView data, std::uint64_t pos) noexcept {
  if (!fits(pos, 4, data.size())) return std::nullopt;
  const std::uint8_t* p = data.data() + pos;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::optional<std::uint64_t> readU64LE(ByteView data, std::uint64_t pos) noexcept {
  if (!fits(pos, 8, data.size())) return std::nullopt;
  const std::uint8_t* p = data.data() + pos;
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Appends `value` as four little-endian bytes, low byte first.
inline void appendU32LE(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends n bytes to `out`, growing its capacity geometrically but never reserving past `cap`
// (callers have already checked that out.size() + n stays within the cap).
inline void appendWithinCap(Bytes& out, const std::uint8_t* data, std::size_t n, std::uint64_t cap) {
  const std::size_t needed = out.size() + n;
  if (needed > out.capacity()) {
    const std::uint64_t grown = std::max<std::uint64_t>(needed, 2 * std::uint64_t{out.capacity()});
    out.reserve(static_cast<std::size_t>(std::min(grown, cap)));
  }
  out.insert(out.end(), data, data + n);
}

inline ByteView view(const Bytes& bytes) noexcept { return ByteView(bytes.data(), bytes.size()); }

}  // namespace tarnwick::codec
