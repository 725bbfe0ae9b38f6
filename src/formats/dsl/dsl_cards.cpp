#include "formats/dsl/dsl_cards.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/unicode.h"

namespace tarnwick::dsl {
namespace {

bool isIndent(char c) { return c == ' ' || c == '\t'; }

// Line starts looked ahead of the card being read (see DSLCardScanner::bodyEnd).
constexpr std::size_t kLookAhead = 8;

bool isBlank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// Position of the first LF in [pos, end) of `data`, or `end`.
std::size_t findLf(const char* data, std::size_t pos, std::size_t end) {
  if (pos >= end) return end;
  const void* hit = std::memchr(data + pos, '\n', end - pos);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : end;
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space and line breaks trimmed from both ends (Unicode White_Space), ASCII first.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
    s = text::trim(s);
  }
  return s;
}

#if defined(__SSE2__)
// One bit per byte of data[0, 16) equal to `c`.
inline std::uint64_t bytesEqual(const char* data, __m128i c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, c))));
}
#endif

// The line feeds in data[i, i + 64), one bit each (bit j: data[i + j]).
inline std::uint64_t lineFeedsIn64(const char* data, std::size_t i) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t lfs = 0;
  for (int k = 0; k < 4; ++k) lfs |= bytesEqual(data + i + 16 * k, lf) << (16 * k);
  return lfs;
#else
  std::uint64_t lfs = 0;
  for (int k = 0; k < 64; ++k) lfs |= static_cast<std::uint64_t>(data[i + k] == '\n') << k;
  return lfs;
#endif
}

// The line feeds in data[i, i + 64) followed by a byte that is neither a space nor a tab, one
// bit each (bit j: data[i + j]). Reads data[i + 64] too. No branch per line: bodies are most of
// a DSL file and their lines are short.
inline std::uint64_t lineStartsIn64(const char* data, std::size_t i) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  std::uint64_t lfs = 0, indents = 0;
  for (int k = 0; k < 4; ++k) {
    const char* at = data + i + 16 * k;
    lfs |= bytesEqual(at, lf) << (16 * k);
    indents |= (bytesEqual(at, space) | bytesEqual(at, tab)) << (16 * k);
  }
#else
  std::uint64_t lfs = 0, indents = 0;
  for (int k = 0; k < 64; ++k) {
    lfs |= static_cast<std::uint64_t>(data[i + k] == '\n') << k;
    indents |= static_cast<std::uint64_t>(isIndent(data[i + k])) << k;
  }
#endif
  const std::uint64_t next = isIndent(data[i + 64]) ? 1 : 0;
  // Bit j of `lfs` without bit j + 1 of `indents`.
  return lfs & ~((indents >> 1) | (next << 63));
}

// The start of the first line at or after `pos` (a line start) that does not begin with a space
// or a tab, or `end`: the end of a card's body lines.
std::size_t afterIndentedLines(const char* data, std::size_t pos, std::size_t end) {
  if (pos >= end || !isIndent(data[pos])) return pos;
  std::size_t i = pos;
  for (; i + 65 <= end; i += 64) {
    if (const std::uint64_t stops = lineStartsIn64(data, i)) {
      return i + static_cast<std::size_t>(std::countr_zero(stops)) + 1;
    }
  }
  for (; i < end; ++i) {
    if (data[i] == '\n' && (i + 1 >= end || !isIndent(data[i + 1]))) return i + 1;
  }
  return end;
}

}  // namespace

bool appendLineStarts(std::string_view text, std::size_t from, std::size_t to, std::uint32_t base,
                      std::size_t limit, std::vector<std::uint32_t>& out) {
  const char* const data = text.data();
  to = std::min(to, text.size());
  const std::size_t before = out.size();
  std::size_t i = from;
  // Line feeds found 64 bytes at a time; the byte after each is looked at alone (nearly always
  // an indent, so the branch is well predicted).
  for (; i + 65 <= to; i += 64) {
    for (std::uint64_t lfs = lineFeedsIn64(data, i); lfs != 0; lfs &= lfs - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(lfs)) + 1;
      if (isIndent(data[at])) continue;
      if (out.size() - before >= limit) {
        out.resize(before);
        return false;
      }
      out.push_back(base + static_cast<std::uint32_t>(at - from));
    }
  }
  for (; i + 1 < to; ++i) {
    if (data[i] != '\n' || isIndent(data[i + 1])) continue;
    if (out.size() - before >= limit) {
      out.resize(before);
      return false;
    }
    out.push_back(base + static_cast<std::uint32_t>(i + 1 - from));
  }
  return true;
}

// The end of the body lines that begin at `pos` (a line start).
std::size_t DSLCardScanner::bodyEnd(std::size_t pos) {
  const std::size_t n = text_.size();
  if (!useLineStarts_) return afterIndentedLines(text_.data(), pos, n);
  if (pos >= n || !isIndent(text_[pos])) return pos;
  if (!startFound_) {
    nextStart_ = static_cast<std::size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos) -
                                          lineStarts_.begin());
    startFound_ = true;
  }
  while (nextStart_ < lineStarts_.size() && lineStarts_[nextStart_] <= pos) ++nextStart_;
  // The cards ahead start far apart in a text that has left the cache: ask for their first
  // lines early, so that reading them does not wait on memory one card at a time.
  if (nextStart_ + kLookAhead < lineStarts_.size() && lineStarts_[nextStart_ + kLookAhead] < n) {
    __builtin_prefetch(text_.data() + lineStarts_[nextStart_ + kLookAhead]);
  }
  return nextStart_ < lineStarts_.size() ? std::min<std::size_t>(lineStarts_[nextStart_], n) : n;
}

std::size_t DSLCardScanner::lineEnd(std::size_t pos) const { return findLf(text_.data(), pos, text_.size()); }

std::size_t DSLCardScanner::afterLine(std::size_t pos) const {
  const std::size_t eol = lineEnd(pos);
  return eol < text_.size() ? eol + 1 : eol;
}

// The start of the first line at or after `pos` (a line start) that is not blank, or the end.
// One pass over the bytes: a line's end is looked for only when the line is blank.
std::size_t DSLCardScanner::skipBlankLines(std::size_t pos) const {
  std::size_t lineStart = pos;
  for (std::size_t i = pos; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == '\n') {
      lineStart = i + 1;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return lineStart;
    }
  }
  return text_.size();
}

bool DSLCardScanner::next(DSLCardSpan& card, std::vector<std::string>& headwords) {
  const std::size_t n = text_.size();
  for (;;) {
    pos_ = skipBlankLines(pos_);
    if (pos_ >= n) return false;

    headwords.clear();
    card.headStart = pos_;
    while (pos_ < n && !isIndent(text_[pos_])) {
      const std::size_t eol = lineEnd(pos_);
      const std::string_view line = text_.substr(pos_, eol - pos_);
      if (isBlank(line)) break;
      std::string cleaned = cleanHeadword(trimmed(line));
      if (!cleaned.empty()) headwords.push_back(std::move(cleaned));
      pos_ = eol < n ? eol + 1 : eol;
    }
    card.bodyStart = pos_;
    pos_ = bodyEnd(pos_);
    card.end = pos_;
    if (!headwords.empty()) return true;
    ++skipped_;  // a group without a headword: skip it and read on
  }
}

std::string cleanHeadword(std::string_view headword) {
  if (headword.find('{') == std::string_view::npos) return std::string(headword);
  std::string out;
  out.reserve(headword.size());
  std::size_t i = 0;
  while (i < headword.size()) {
    const std::size_t open = headword.find('{', i);
    if (open == std::string_view::npos) {
      out.append(headword.substr(i));
      break;
    }
    out.append(headword.substr(i, open - i));
    const std::size_t brace = headword.find_first_of("{}", open + 1);
    if (brace == std::string_view::npos) {
      out.append(headword.substr(open));
      break;
    }
    if (headword[brace] == '}') {
      i = brace + 1;  // a brace group: dropped
    } else {
      out.append(headword.substr(open, brace - open));  // a "{" with another "{" before any "}" stays
      i = brace;
    }
  }
  return std::string(trimmed(out));
}

void headwordsIn(std::string_view text, std::size_t from, std::size_t to, std::vector<std::string>& out) {
  out.clear();
  std::size_t pos = from;
  to = std::min(to, text.size());
  while (pos < to) {
    const std::size_t eol = findLf(text.data(), pos, to);
    std::string cleaned = cleanHeadword(trimmed(text.substr(pos, eol - pos)));
    if (!cleaned.empty()) out.push_back(std::move(cleaned));
    pos = eol + 1;
  }
}

std::string_view stripLeadingIndent(std::string_view line) {
  while (!line.empty() && isIndent(line.front())) line.remove_prefix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::size_t bodyBytes(std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  std::size_t bytes = 0;
  for (std::size_t pos = from; pos < to;) {
    const std::size_t eol = findLf(text.data(), pos, to);
    if (pos != from) ++bytes;  // the LF before every line but the first
    bytes += stripLeadingIndent(text.substr(pos, eol - pos)).size();
    pos = eol + 1;
  }
  return bytes;
}

std::string bodyText(std::string_view text, std::size_t from, std::size_t to) {
  std::string body;
  to = std::min(to, text.size());
  if (from >= to) return body;
  body.reserve(to - from);
  std::size_t pos = from;
  bool first = true;
  while (pos < to) {
    const std::size_t eol = findLf(text.data(), pos, to);
    if (!first) body.push_back('\n');
    body.append(stripLeadingIndent(text.substr(pos, eol - pos)));
    first = false;
    pos = eol + 1;
  }
  return body;
}

}  // namespace tarnwick::dsl
