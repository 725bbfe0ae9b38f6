/*
 * Creates, parses, prints and hashes 16-byte identifiers, copying the bytes unchanged to and from
 * libuuid's raw arrays.
 */
#include "runtime/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::runtime {

Uuid Uuid::random() {
  uuid_t raw;
  uuid_generate_random(raw);
  Bytes bytes;
  std::memcpy(bytes.data(), raw, bytes.size());
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // uuid_parse reads a NUL-terminated string; check the exact shape ourselves first.
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // Positions 8, 13, 18 and 23 accept only a dash and the others only a hex digit, so a 'g' at 0
    // or a digit at 8 yields nothing.
    if (dash ? c != '-' : !hex) return std::nullopt;
  }
  char buffer[37];
  std::memcpy(buffer, text.data(), 36);
  buffer[36] = '\0';
  uuid_t raw;
  if (uuid_parse(buffer, raw) != 0) return std::nullopt;
  Bytes bytes;
  std::memcpy(bytes.data(), raw, bytes.size());
  return Uuid(bytes);
}

std::string Uuid::toString() const {
  uuid_t raw;
  std::memcpy(raw, bytes_.data(), bytes_.size());
  char buffer[37];
  uuid_unparse_lower(raw, buffer);
  return std::string(buffer, 36);
}

bool Uuid::isNil() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace tarnwick::runtime

std::size_t std::hash<tarnwick::runtime::Uuid>::operator()(const tarnwick::runtime::Uuid& uuid) const noexcept {
  // The halves are read in the machine's byte order, so hashes can differ between platforms and
  // shouldn't be stored.
  std::uint64_t high;
  std::uint64_t low;
  std::memcpy(&high, uuid.bytes().data(), 8);
  std::memcpy(&low, uuid.bytes().data() + 8, 8);
  // Multiplying by an odd constant loses no bits of low, and equal halves no longer cancel to zero
  // as in a plain XOR.
  return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ull));
}
