/*
 * Translates one-byte BGL codes into encoding names and part-of-speech labels, and decodes text
 * with fallbacks for bytes that do not fit the declared encoding.
 */
#include "formats/babylon/bgl_charset.h"

#include <array>

#include "text/decode.h"

namespace tarnwick::babylon {

// Unlisted codes give windows-1252, so callers always get a usable name.
std::string_view BglCharset::encodingForCharsetCode(std::uint8_t code) noexcept {
  switch (code) {
    case 0x43: return "windows-1250";
    case 0x44: return "windows-1251";
    case 0x45: return "cp932";
    case 0x46: return "big5";
    case 0x47: return "gb18030";
    case 0x48: return "windows-1257";
    case 0x49: return "windows-1253";
    case 0x4A: return "euc-kr";
    case 0x4B: return "windows-1254";
    case 0x4C: return "windows-1255";
    case 0x4D: return "windows-1256";
    case 0x4E: return "cp874";
    default: return kWindows1252;
  }
}

std::optional<std::string_view> BglCharset::partOfSpeech(std::uint8_t code) noexcept {
  static constexpr std::array<std::string_view, 0x15> kNames = {
      "noun",
      "adjective",
      "verb",
      "adverb",
      "interjection",
      "pronoun",
      "preposition",
      "conjunction",
      "suffix",
      "prefix",
      "article",
      "",  // 0x3B has no name
      "abbreviation",
      "masculine noun and adjective",
      "feminine noun and adjective",
      "masculine and feminine noun and adjective",
      "feminine noun",
      "masculine and feminine noun",
      "masculine noun",
      "numeral",
      "participle",
  };
  // The table covers 0x30 to 0x44. Code 0x33 gives index 3, "adverb"; the empty slot for 0x3B
  // keeps 0x3C at index 12, "abbreviation".
  if (code < 0x30 || code >= 0x30 + kNames.size()) return std::nullopt;
  const std::string_view name = kNames[code - 0x30];
  if (name.empty()) return std::nullopt;
  return name;
}

// The first two attempts are strict, so a byte invalid in one encoding rejects that whole attempt
// instead of leaving damaged characters. The lenient UTF-8 step comes last because it does not
// report failure.
std::string decodeWithFallback(codec::ByteView bytes, std::string_view encoding) {
  if (auto text = text::decodeCodePage(bytes, encoding, /*strict=*/true)) return std::move(*text);
  if (auto text = text::decodeCodePage(bytes, BglCharset::kWindows1252, /*strict=*/true)) return std::move(*text);
  return text::decodeUtf8Lenient(bytes);
}

}  // namespace tarnwick::babylon
