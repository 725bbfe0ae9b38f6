/*
 * Escapes bytes as %XX and turns such escapes back into bytes. Both encoders share one loop and
 * differ only in the predicate that says which bytes stay as they are; neither predicate keeps
 * '%', so a literal percent sign becomes "%25" and survives a decode. Decoding is all or nothing:
 * one bad escape discards the whole result.
 */
#include "text/percent.h"

#include "text/icu_bridge.h"

namespace tarnwick::text {

namespace {

bool isPathCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                  // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':             // sub-delims
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works on bytes, not characters, so "é" (C3 A9) becomes "%C3%A9": for C3 the high half 12 picks
// 'C' and the low half 3 picks '3'.
template <class Keep>
std::string percentEncode(std::string_view utf8, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string percentEncodePath(std::string_view utf8) { return percentEncode(utf8, isPathCharacter); }

std::string percentEncodeUnreserved(std::string_view utf8) { return percentEncode(utf8, isUnreserved); }

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs three bytes counting the '%'; "ab%4" has two left at the '%' and is rejected
    // before anything past the end is read.
    if (text.size() - i < 3) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
    i += 2;
  }
  // Checked on the finished bytes because one character may span several escapes. A '+' has passed
  // through unchanged, not as a space.
  if (!detail::isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace tarnwick::text
