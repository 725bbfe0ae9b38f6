/*
 * Turns the decoded text of an .ifo into a StarDictInfo. The text is cut into non-empty lines, the
 * first is checked for the signature, and the others are split into key and value. Lines and
 * values are views into the caller's text until a field copies them, so the result owns its
 * strings. Only a failed signature check raises StarDictError; a bad number never does.
 */
#include "formats/stardict/stardict_info.h"

#include <limits>
#include <vector>

#include "formats/stardict/stardict_error.h"
#include "text/unicode.h"

namespace tarnwick::stardict {

namespace {

constexpr std::string_view kSignature = "StarDict's dict ifo file";

// The byte length of the line break starting at `i`, or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
  // Plain char may be signed, and then the comparisons with 0xC2 and 0xE2 below could never match.
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t brk = lineBreakAt(text, i);
    if (brk == 0) {
      // Stepping by single bytes is enough: UTF-8 continuation bytes never equal a byte that
      // starts a break.
      ++i;
      continue;
    }
    // In "a\r\n\nb" the second break begins at `start`, so no empty line is added between "a" and
    // "b".
    if (i > start) lines.push_back(text.substr(start, i - start));
    i += brk;
    start = i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Works on code points because some white space takes several bytes in UTF-8.
std::string trimHorizontal(std::string_view key) {
  const std::u32string cps = text::toCodePoints(key);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && text::isWhiteSpace(cps[begin])) ++begin;
  while (end > begin && text::isWhiteSpace(cps[end - 1])) --end;
  return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

std::optional<std::int64_t> parseInteger(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t result = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Division truncates toward zero, which makes this the exact limit: after 922337203685477580 a
    // digit 8 still fits and gives the minimum, while 9 is refused.
    if (result < (kMin + digit) / 10) return std::nullopt;
    result = result * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so negating it would overflow.
    if (result == kMin) return std::nullopt;
    result = -result;
  }
  return result;
}

}  // namespace

StarDictInfo StarDictInfo::parse(std::string_view text, const std::filesystem::path& url) {
  const std::vector<std::string_view> lines = nonEmptyLines(text);
  if (lines.empty() || !lines.front().starts_with(kSignature)) throw StarDictError::notAnIfoFile(url);
  StarDictInfo info;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = trimHorizontal(line.substr(0, eq));
    // The value is not trimmed: "wordcount= 12" fails on the space and leaves the count absent,
    // even if an earlier line had set it. "bookname=" stores an empty string, not an absent one.
    const std::string_view value = line.substr(eq + 1);
    if (key == "bookname")
      info.bookname = std::string(value);
    else if (key == "wordcount")
      info.wordCount = parseInteger(value);
    else if (key == "synwordcount")
      info.synWordCount = parseInteger(value);
    else if (key == "idxfilesize")
      info.idxFileSize = parseInteger(value);
    else if (key == "idxoffsetbits")
      info.idxOffsetBits = parseInteger(value).value_or(32);
    else if (key == "sametypesequence")
      info.sameTypeSequence = std::string(value);
    else if (key == "version")
      info.version = std::string(value);
    else if (key == "description")
      info.description = std::string(value);
  }
  return info;
}

}  // namespace tarnwick::stardict
