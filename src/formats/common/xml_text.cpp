/*
 * Picks attribute values and readable text out of XML-like markup by substring searches, without
 * building a tree or checking that the markup is well formed. Plain text comes from tag removal,
 * then named entities and numeric references, then a trim; attribute lookup stands apart and
 * returns the raw value. No state is kept between calls, but the order of the decoding steps
 * decides the result.
 */
#include "formats/common/xml_text.h"

#include <cstdint>

#include "text/unicode.h"

namespace tarnwick::common::XmlText {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsAttribute(std::string_view tag, std::size_t at) {
  if (at == 0) return true;
  const char before = tag[at - 1];
  return before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == '<';
}

// Works in one pass from left to right, so text put in is not searched again by the same call.
// `from` must not be empty, or the search would stop advancing.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  for (; at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out.append(to);
    last = at + from.size();
  }
  out.append(text, last, std::string::npos);
  text = std::move(out);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHexDigit(char c) { return digitValue(c) >= 0; }

}  // namespace

std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t at = 0; at + name.size() < tag.size(); ++at) {
    // The loop bound keeps this index inside the tag, so a name that runs to the very end cannot
    // match.
    if (tag[at + name.size()] != '=' || !equalsIgnoringAsciiCase(tag.substr(at, name.size()), name) ||
        !startsAttribute(tag, at)) {
      continue;
    }
    std::size_t p = at + name.size() + 1;
    while (p < tag.size() && tag[p] == ' ') ++p;
    // The first matching name decides: "n=1 n='2'" gives nothing, as the search does not go on to
    // the quoted one.
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
    const std::size_t close = tag.find(tag[p], p + 1);
    if (close == std::string_view::npos || close == p + 1) return std::nullopt;
    return std::string(tag.substr(p + 1, close - p - 1));
  }
  return std::nullopt;
}

std::string replaceNumericRefs(std::string_view text) {
  if (text.find("&#") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 1)) {
    if (at < last) continue;
    std::size_t p = at + 2;
    const bool hex = p < text.size() && text[p] == 'x';
    if (hex) ++p;
    const std::size_t digits = p;
    while (p < text.size() && isHexDigit(text[p])) ++p;
    // Digits are gathered as hexadecimal even in a decimal reference, so "&#1F;" is taken whole
    // and then dropped as invalid. Without a digit or the ';' the text stays, because `last` has
    // not moved.
    if (p == digits || p >= text.size() || text[p] != ';') continue;
    const unsigned radix = hex ? 16 : 10;
    std::uint64_t value = 0;
    bool valid = true;
    for (std::size_t i = digits; i < p && valid; ++i) {
      const int d = digitValue(text[i]);
      if (d < 0 || static_cast<unsigned>(d) >= radix) valid = false;
      value = value * radix + static_cast<unsigned>(d);
      // Stopping past 32 bits keeps the 64-bit value from wrapping on a long run of digits, which
      // could otherwise land on a valid character.
      if (value > 0xFFFFFFFFull) valid = false;
    }
    out.append(text.substr(last, at - last));
    if (valid && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
      tarnwick::text::appendUtf8(out, static_cast<char32_t>(value));
    }
    last = p + 1;
    at = p;
  }
  out.append(text.substr(last));
  return out;
}

std::string decodeEntities(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  replaceAll(out, "&lt;", "<");
  replaceAll(out, "&gt;", ">");
  replaceAll(out, "&quot;", "\"");
  replaceAll(out, "&apos;", "'");
  // Runs after "&lt;" is replaced, so "&#38;lt;" ends as the text "&lt;" and not as "<".
  out = replaceNumericRefs(out);
  replaceAll(out, "&amp;", "&");
  return out;
}

std::string removeTags(std::string_view markup) {
  std::string stripped;
  stripped.reserve(markup.size());
  std::size_t last = 0;
  for (std::size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
    if (at < last) continue;
    if (at + 1 >= markup.size() || markup[at + 1] == '>') continue;
    const std::size_t close = markup.find('>', at + 1);
    if (close == std::string_view::npos) break;
    stripped.append(markup.substr(last, at - last));
    last = close + 1;
    at = close;
  }
  stripped.append(markup.substr(last));
  return stripped;
}

std::string plain(std::string_view markup) {
  // Tags go first, so "&lt;b&gt;" survives as the visible text "<b>" instead of being removed as a
  // tag.
  const std::string decoded = decodeEntities(removeTags(markup));
  return std::string(text::trim(decoded));
}

}  // namespace tarnwick::common::XmlText
