/*
 * Converts the article background colours between six-digit hexadecimal text and components from 0
 * to 1. Reading packs the digits into one 24-bit number and splits it into bytes divided by 255;
 * writing clamps, scales and rounds, so FE becomes 254 / 255.0 and comes back as FE.
 */
#include "settings/color_hex.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace tarnwick::settings {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamping comes before scaling, so 1.2 gives 255 and -0.1 gives 0, and the result always fits two
// hexadecimal digits.
int component(double value) {
  if (!std::isfinite(value)) return 255;  // a colour that does not convert reads as white
  const double clamped = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
  return static_cast<int>(std::round(clamped * 255.0));  // halves away from zero
}

}  // namespace

std::optional<Color> Color::fromHex(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  // Only one "#" goes: "##FEFDEB" keeps seven characters and fails the length test.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
  }
  return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

std::string Color::hexString() const {
  if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue)) return "FFFFFF";
  return fmt::format("{:02X}{:02X}{:02X}", component(red), component(green), component(blue));
}

// Dereferencing without a check relies on the literal being six valid digits.
Color Color::articleBackgroundDefault() { return *fromHex("FEFDEB"); }
Color Color::articleBackgroundDarkDefault() { return *fromHex("201E16"); }

}  // namespace tarnwick::settings
