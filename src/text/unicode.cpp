/*
 * Normalises, changes case, trims and classifies Unicode text, and converts between UTF-8 and code
 * points. The string-wide functions for normalising and case return early for pure ASCII and
 * otherwise rely on ICU. Invalid UTF-8 does not fail: conversions replace it with U+FFFD, while
 * trimming stops at it and leaves the bytes alone. The code point functions share one encoder,
 * which lets only valid scalar values through.
 */
#include "text/unicode.h"

#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/fold.h"
#include "text/icu_bridge.h"

namespace tarnwick::text {

namespace {

std::string normalize(std::string_view utf8, const icu::Normalizer2& normalizer) {
  // ASCII is unchanged by both NFC and NFD.
  if (isAscii(utf8)) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // Valid text is normalised as UTF-8 without a detour through UTF-16. Invalid text takes the
  // longer way below, so that its bad sequences come out as U+FFFD.
  if (detail::isValidUtf8(utf8)) {
    const icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
    if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(utf8);
    // The quick check may have left an error, and ICU would then skip the real work.
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 4);
    icu::StringByteSink<std::string> sink(&out);
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("normalisation failed");
    return out;
  }
  icu::UnicodeString s;
  detail::assignUtf8(s, utf8);
  icu::UnicodeString normalized = normalizer.normalize(s, status);
  if (U_FAILURE(status)) throw std::runtime_error("normalisation failed");
  std::string out;
  detail::appendUtf8(out, normalized);
  return out;
}

// The ASCII path maps byte for byte in place. The ICU path works on the whole string, since a
// mapping may change the length ("ß" becomes "SS") or depend on neighbours (a final sigma).
template <typename AsciiMap, typename IcuMap>
std::string mapCase(std::string_view utf8, AsciiMap asciiMap, IcuMap icuMap) {
  if (isAscii(utf8)) {
    std::string out(utf8);
    for (char& c : out) c = asciiMap(c);
    return out;
  }
  icu::UnicodeString s;
  detail::assignUtf8(s, utf8);
  icuMap(s);
  std::string out;
  detail::appendUtf8(out, s);
  return out;
}

}  // namespace

std::string nfc(std::string_view utf8) { return normalize(utf8, detail::nfcNormalizer()); }

std::string nfd(std::string_view utf8) { return normalize(utf8, detail::nfdNormalizer()); }

// The root locale keeps the result independent of the machine's settings; under a Turkish locale
// "i" would become "İ". The same holds for toLower.
std::string toUpper(std::string_view utf8) {
  return mapCase(
      utf8, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; },
      [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string toLower(std::string_view utf8) {
  return mapCase(
      utf8, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; },
      [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

// Returns a view into the caller's bytes, so it lives only as long as they do. Text that is all
// white space gives an empty view.
std::string_view trim(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int64_t>(utf8.size());
  // Leading white space.
  int64_t begin = 0;
  while (begin < n) {
    UChar32 c;
    int32_t i = 0;
    // Four bytes cover the longest UTF-8 sequence, and the cap keeps the cast to int32_t in range
    // for long text.
    const auto rest = static_cast<int32_t>(std::min<int64_t>(n - begin, 4));
    U8_NEXT(s + begin, i, rest, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin += i;
  }
  // Trailing white space: step back one code point at a time.
  int64_t end = n;
  while (end > begin) {
    int64_t start = end - 1;
    while (start > begin && end - start < 4 && U8_IS_TRAIL(s[start])) --start;
    UChar32 c;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(end - start);
    U8_NEXT(s + start, i, length, c);
    // The code point found must end exactly at `end`. For a space followed by a stray 80 byte,
    // `start` backs up to the space, but decoding consumes 1 byte of 2, so trimming stops and the
    // stray byte is kept.
    if (c < 0 || i != length || !u_isUWhiteSpace(c)) break;
    end = start;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isLetter(char32_t cp) noexcept {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t cp) noexcept {
  // Covers letter-like and other numbers as well as decimal digits, so "Ⅷ" and "½" count.
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0;
}

bool isWhiteSpace(char32_t cp) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::u32string toCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t pos = 0;
  while (pos < n) {
    if (s[pos] < 0x80) {
      out.push_back(s[pos++]);
      continue;
    }
    UChar32 c;
    int32_t i = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - pos, 4));
    // The macro consumes at least one byte even when the sequence is invalid, so the loop always
    // advances.
    U8_NEXT(s + pos, i, rest, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    pos += static_cast<std::size_t>(i);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // U8_APPEND_UNSAFE checks nothing, so surrogates and values above U+10FFFF are replaced first.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  uint8_t buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(cp));  // cp is a valid scalar here
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// C0 controls map onto Unicode's control pictures by adding 0x2400: a tab (9) becomes U+2409, and
// a line feed is replaced as well. Delete has its picture out of sequence at U+2421. C1 controls,
// line and paragraph separators and the characters that steer text direction have no picture here
// and become U+FFFD.
char32_t visibleControl(char32_t cp) noexcept {
  if (cp < 0x20) return 0x2400 + cp;
  if (cp == 0x7F) return 0x2421;
  if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2066 && cp <= 0x2069)) {
    return 0xFFFD;
  }
  return cp;
}

std::string visibleControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t cp : toCodePoints(utf8)) appendUtf8(out, visibleControl(cp));
  return out;
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  // One byte per code point is only the minimum; non-ASCII text makes the string grow.
  out.reserve(cps.size());
  for (char32_t cp : cps) appendUtf8(out, cp);
  return out;
}

}  // namespace tarnwick::text
