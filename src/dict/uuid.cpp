/*
 * Reads identifiers from text and makes new random ones, both ending in the same 36-character
 * lower-case form. parse() checks the length, the dashes and the hex digits and gives nothing at
 * the first mismatch; random() fills 16 bytes, stamps two of them and writes them out as hex.
 */
#include "dict/uuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace tarnwick::dict {
namespace {

constexpr std::size_t kLength = 36;

bool isDashOffset(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

char lowerHex(char c) {
  if (c >= '0' && c <= '9') return c;
  if (c >= 'a' && c <= 'f') return c;
  if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
  // Zero marks a character that is no hex digit; it cannot be confused with the digit '0', whose
  // code is not zero.
  return 0;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != kLength) return std::nullopt;
  std::string out(kLength, '-');
  for (std::size_t i = 0; i < kLength; ++i) {
    if (isDashOffset(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    char c = lowerHex(text[i]);
    if (c == 0) return std::nullopt;
    out[i] = c;
  }
  return Uuid(std::move(out));
}

Uuid Uuid::random() {
  // One generator per thread, seeded from the operating system's entropy source.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = generator();
    for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Replaces the high four bits and keeps the low four: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(kLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at offsets 8, 13, 18 and 23, the places parse()
    // demands.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return Uuid(std::move(text));
}

}  // namespace tarnwick::dict
