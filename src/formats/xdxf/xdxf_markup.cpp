/*
 * Turns pieces of raw XDXF into plain text by scanning bytes, without a parser. A headword goes
 * through tag removal, entity decoding and trimming, in that order, and again with its optional
 * parts cut out when it has any. Tag and attribute names are found by one search that folds ASCII
 * letters only, so UTF-8 bytes are compared as they are. Malformed input raises no error: an
 * unclosed tag or unfinished reference stays as text, and a missing attribute value comes back as
 * nothing.
 */
#include "formats/xdxf/xdxf_markup.h"

#include <cstdint>
#include <cstring>

#include "text/unicode.h"

namespace tarnwick::xdxf {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Builds the result in one pass from left to right and does not search what it has put in, so
// replacing "&amp;" in "&amp;amp;" leaves "&amp;". `from` must not be empty, since the position
// would then stop advancing.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// The number written by `digits` in `base`, or nothing when a digit does not belong to the base
// or the value passes 32 bits.
std::optional<std::uint32_t> parseNumber(std::string_view digits, unsigned base) {
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else {
      // Takes any character that is not a digit for a letter from a to f, which the caller ensures
      // by passing hex digits only. In base 10 a letter gives 10 or more and is refused below.
      d = static_cast<unsigned>(asciiLower(c) - 'a') + 10;
    }
    if (d >= base) return std::nullopt;
    value = value * base + d;
    // Checked after every digit, so the value is below 2^32 before each multiplication and 64 bits
    // cannot overflow.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Removes every "<…>" holding at least one character.
std::string stripTags(std::string_view raw) {
  if (raw.find('<') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '<' && i + 1 < raw.size() && raw[i + 1] != '>') {
      const std::size_t close = raw.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    out.push_back(raw[i++]);
  }
  return out;
}

// The length of a line terminator starting at `i` (LF, VT, FF, CR, NEL, LS, PS), else 0.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x0A && c <= 0x0D) return 1;
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
    return 3;
  }
  return 0;
}

bool isWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') || c == '_';
}

// The raw content without its optional parts: every "<opt…>…</opt>" whose content stays on
// one line is removed.
std::string withoutOptionalParts(std::string_view raw) {
  std::string out;
  // `copied` is the end of the input already handled, `from` the place where the next search
  // starts. They part when a candidate is passed over: its text is then copied later with the
  // rest.
  std::size_t copied = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = findIgnoringCase(raw, "<opt", from);
    if (open == std::string_view::npos) break;
    from = open + 1;
    // The name must end after "opt", so "<option>" is left alone.
    if (open + 4 < raw.size() && isWordByte(raw[open + 4])) continue;
    const std::size_t gt = raw.find('>', open + 4);
    if (gt == std::string_view::npos) break;
    const std::size_t close = findIgnoringCase(raw, "</opt>", gt + 1);
    if (close == std::string_view::npos) break;
    bool crossesLine = false;
    for (std::size_t i = gt + 1; i < close && !crossesLine; ++i) crossesLine = lineBreakAt(raw, i) != 0;
    if (crossesLine) continue;
    out.append(raw.substr(copied, open - copied));
    // Skips the six bytes of "</opt>". In "colo<opt>u</opt>r" the tag opens at 4 and its closing
    // tag starts at 10, so copying goes on at 16 and gives "color".
    copied = close + 6;
    from = copied;
  }
  out.append(raw.substr(copied));
  return out;
}

// Tags go before entities are decoded; the other way round "&lt;b&gt;" would turn into a tag and
// be lost.
std::string cleanForm(std::string_view raw) { return std::string(text::trim(decodeEntities(stripTags(raw)))); }

}  // namespace

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  const char first = asciiLower(needle[0]);
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const std::size_t n = needle.size();
  while (from < text.size() && n <= text.size() - from) {
    // Jump to the next byte that can start the needle.
    const char* base = text.data() + from;
    // The number of positions where the whole needle still fits, so the comparison below stays
    // inside the text: 10 bytes of text, `from` 2 and a needle of 4 leave 5 starts, 2 to 6.
    const std::size_t span = text.size() - from - n + 1;
    const void* a = std::memchr(base, first, span);
    const void* b = first != firstUpper ? std::memchr(base, firstUpper, span) : nullptr;
    const char* hit = static_cast<const char*>(a);
    // Takes the nearer of the two hits, or a later match could be returned before an earlier one.
    if (b != nullptr && (hit == nullptr || static_cast<const char*>(b) < hit)) hit = static_cast<const char*>(b);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(hit - text.data());
    std::size_t k = 1;
    while (k < n && asciiLower(text[at + k]) == asciiLower(needle[k])) ++k;
    if (k == n) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

std::string replaceNumericRefs(std::string_view text) {
  if (text.find("&#") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
      const bool hex = i + 2 < text.size() && text[i + 2] == 'x';
      std::size_t start = i + 2 + (hex ? 1 : 0);
      // Hex digits are collected for a decimal reference too, so "&#1F;" is recognised as a whole
      // and then dropped when parseNumber refuses the F.
      std::size_t end = start;
      while (end < text.size() && isHexDigit(text[end])) ++end;
      if (end > start && end < text.size() && text[end] == ';') {
        const std::optional<std::uint32_t> cp = parseNumber(text.substr(start, end - start), hex ? 16 : 10);
        if (cp && *cp < 0x110000 && (*cp < 0xD800 || *cp > 0xDFFF)) tarnwick::text::appendUtf8(out, static_cast<char32_t>(*cp));
        i = end + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string decodeEntities(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  replaceAll(out, "&lt;", "<");
  replaceAll(out, "&gt;", ">");
  replaceAll(out, "&quot;", "\"");
  replaceAll(out, "&apos;", "'");
  out = replaceNumericRefs(out);
  replaceAll(out, "&amp;", "&");
  return out;
}

std::optional<std::string> attributeValue(std::string_view tag, std::string_view name, bool emptyIsAbsent) {
  std::string key(name);
  key.push_back('=');
  std::size_t at = findIgnoringCase(tag, key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + key.size();
  while (i < tag.size() && tag[i] == ' ') ++i;
  if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
  const std::size_t close = tag.find(tag[i], i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  if (close == i + 1 && emptyIsAbsent) return std::nullopt;
  return std::string(tag.substr(i + 1, close - i - 1));
}

std::vector<std::string> headwordForms(std::string_view raw) {
  std::vector<std::string> forms;
  std::string full = cleanForm(raw);
  // Copied, not moved, because the short form is compared with it below.
  if (!full.empty()) forms.push_back(full);
  if (findIgnoringCase(raw, "<opt") != std::string_view::npos) {
    std::string shortForm = cleanForm(withoutOptionalParts(raw));
    if (!shortForm.empty() && shortForm != full) forms.push_back(std::move(shortForm));
  }
  return forms;
}

}  // namespace tarnwick::xdxf
