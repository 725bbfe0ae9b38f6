// Reading a plain line byte by byte: where no combining mark, joiner, spacing mark or
// prepended character touches an ASCII character (and there is no CR), every ASCII character is
// a user-perceived character of its own, so comparing bytes is comparing characters.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "dict/dsl_markup_parser_internal.h"

namespace tarnwick::dict::DSLMarkupParser::internal {

namespace {

// The White_Space property, without a table look-up for ASCII (tab to carriage return, space).
bool isWhiteSpace(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

// The first white-space-separated word of `tagText` and what follows its first white space, by
// code points: in a plain line every white space character is a cluster of its own and never
// part of a larger one.
std::pair<std::string_view, std::optional<std::string_view>> splitFirstWordOfPlainText(std::string_view tagText) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(tagText.data());
  const std::size_t n = tagText.size();
  // The code point at `i` (valid UTF-8 here) and the position after it.
  auto codePointAt = [&](std::size_t i, UChar32& c) {
    if (s[i] < 0x80) {
      c = s[i];
      return i + 1;
    }
    int32_t k = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    U8_NEXT(s + i, k, rest, c);
    return i + static_cast<std::size_t>(k);
  };
  std::size_t i = 0;
  UChar32 c = 0;
  while (i < n) {
    const std::size_t next = codePointAt(i, c);
    if (!isWhiteSpace(c)) break;
    i = next;
  }
  const std::size_t wordBegin = i;
  std::size_t afterSpace = n;
  while (i < n) {
    const std::size_t next = codePointAt(i, c);
    if (isWhiteSpace(c)) {
      afterSpace = next;
      break;
    }
    i = next;
  }
  std::string_view word = tagText.substr(wordBegin, i - wordBegin);
  if (i >= n) return {word, std::nullopt};
  return {word, tagText.substr(afterSpace)};
}

// The first '[', '<' or '\\' at or after `from`, or the end of `line`.
std::size_t findMarkupStart(std::string_view line, std::size_t from) {
  const char* s = line.data();
  const std::size_t n = line.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i bracket = _mm_set1_epi8('['), less = _mm_set1_epi8('<'), backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, less)), _mm_cmpeq_epi8(v, backslash));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == '[' || s[i] == '<' || s[i] == '\\') return i;
  }
  return n;
}

// How many '[' and '<' there are in `line`: every run starts at one of them (a reference can
// give two runs, and has two).
std::size_t countRunStarts(std::string_view line) {
  const char* s = line.data();
  const std::size_t n = line.size();
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  const __m128i bracket = _mm_set1_epi8('['), less = _mm_set1_epi8('<');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, less)));
    count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i) count += s[i] == '[' || s[i] == '<';
  return count;
}

}  // namespace

bool isPlainLine(std::string_view line) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  const std::size_t n = line.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  UChar32 lastAccepted = -1;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      // Eight ASCII bytes, none of them a carriage return.
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      const std::uint64_t cr = word ^ (kOnes * '\r');
      if ((word & kHighBits) == 0 && ((cr - kOnes) & ~cr & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      if (s[i] == '\r') return false;
      ++i;
      continue;
    }
    // U+0080 to U+02FF (lead bytes C2 to CB): nothing there joins a neighbour.
    if (s[i] >= 0xC2 && s[i] < 0xCC && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    int32_t k = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(s + i, k, rest, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(k);
    if (c == lastAccepted) continue;
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
      case U_GCB_EXTEND:
      case U_GCB_ZWJ:
      case U_GCB_SPACING_MARK:
      case U_GCB_PREPEND:
        return false;
      default:
        lastAccepted = c;
        break;
    }
  }
  return true;
}

// The same steps as the grapheme reader, on bytes.
std::vector<DSLRun> parsePlainInline(std::string_view line, RunBuilder& out) {
  const std::size_t n = line.size();
  out.begin(countRunStarts(line) + 1);
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t nextClose = 0;  // the first "]" at or after the last position asked about, or npos
  bool closeKnown = false;
  std::size_t i = 0;
  while (i < n) {
    // Ordinary text up to the next byte that may start markup.
    const std::size_t special = findMarkupStart(line, i);
    if (special > i) {
      out.appendText(line.substr(i, special - i));
      i = special;
      if (i == n) break;
    }
    const char ch = line[i];
    if (ch == '\\' && i + 1 < n && (line[i + 1] == '[' || line[i + 1] == ']' || line[i + 1] == '\\')) {
      out.appendText(line.substr(i + 1, 1));
      i += 2;
      continue;
    }
    if (ch == '<' && i + 1 < n && line[i + 1] == '<') {
      const std::size_t end = line.find(">>", i + 2);
      out.crossReference(line.substr(i + 2, (end == npos ? n : end) - (i + 2)));
      i = end == npos ? n : end + 2;
      continue;
    }
    if (ch == '[') {
      if (!closeKnown || (nextClose != npos && nextClose < i + 1)) {
        nextClose = line.find(']', i + 1);
        closeKnown = true;
      }
      if (nextClose != npos) {
        const std::size_t close = nextClose;
        const std::string_view tagText = line.substr(i + 1, close - (i + 1));
        i = close + 1;
        if (tagText == "s") {
          const std::size_t end = line.find("[/s]", i);
          out.media(line.substr(i, (end == npos ? n : end) - i));
          i = end == npos ? n : end + 4;
        } else if (!tagText.empty() && tagText.front() == '/') {
          out.closeTag(lowerCased(tagText.substr(1)));
        } else {
          auto [word, rest] = splitFirstWordOfPlainText(tagText);
          out.openTag(word, rest);
        }
        continue;
      }
    }
    out.appendText(line.substr(i, 1));
    ++i;
  }
  return out.finish();
}

}  // namespace tarnwick::dict::DSLMarkupParser::internal
