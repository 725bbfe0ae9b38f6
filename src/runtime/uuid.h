// Uuid: a 128-bit universally unique identifier; random ones are version 4 (libuuid).
// Values are immutable and freely shared between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::runtime {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default;  // the nil UUID, all zero
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static Uuid random();
  // Parses the 36-character form 8-4-4-4-12 of hexadecimal digits, either case. Nothing for
  // any other text.
  static std::optional<Uuid> parse(std::string_view text);

  // The 36-character lower-case form.
  std::string toString() const;
  const Bytes& bytes() const { return bytes_; }
  bool isNil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace tarnwick::runtime

template <>
struct std::hash<tarnwick::runtime::Uuid> {
  std::size_t operator()(const tarnwick::runtime::Uuid& uuid) const noexcept;
};
