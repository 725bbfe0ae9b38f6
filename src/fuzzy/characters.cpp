/*
 * Tests whether text is ASCII without carriage returns, and decodes a string's first UTF-8
 * character.
 */
#include "fuzzy/characters.h"

#include "text/fold.h"

namespace tarnwick::fuzzy::detail {

bool isBytePerCharacter(std::string_view s) noexcept {
  // Unicode counts CR LF as one grapheme cluster, though it is two bytes.
  return text::isAscii(s) && s.find('\r') == std::string_view::npos;
}

char32_t decodeFirst(std::string_view s, std::size_t& length) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  // Stays 1 on failure. Requires non-empty s.
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  if (s.size() <= need) return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    // E2 82 AC: 0x2, then 0x82, then U+20AC, length 3.
    cp = (cp << 6) | (b & 0x3F);
  }
  length = need + 1;
  return cp;
}

}  // namespace tarnwick::fuzzy::detail
