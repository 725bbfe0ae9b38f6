// Grapheme clusters. ICU's character break iterator decides, but only where it has to: an ASCII
// character is a cluster of its own (CR LF excepted) unless a non-ASCII code point follows it,
// and a lone non-ASCII code point between ASCII characters is a cluster unless it is a
// "prepend" character. Everything else goes to ICU as UTF-16, and boundaries are mapped back
// to byte offsets of the caller's UTF-8.
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::text {

namespace {

// Break iterators are not thread-safe: each thread keeps its own (ICU clones a cached prototype).
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break data missing");
    return it;
  }();
  return *iterator;
}

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Decodes the code point at `pos` (U+FFFD for an invalid sequence) and returns its byte length.
std::size_t codePointAt(std::string_view s, std::size_t pos, UChar32& c) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data()) + pos;
  const auto rest = static_cast<int32_t>(std::min<std::size_t>(s.size() - pos, 4));
  int32_t i = 0;
  U8_NEXT(bytes, i, rest, c);
  if (c < 0) c = 0xFFFD;
  return static_cast<std::size_t>(i);
}

// Runs ICU over the segment [begin, end) of `s`, which starts and ends on cluster boundaries.
template <typename Visit>
void segmentWithIcu(std::string_view s, std::size_t begin, std::size_t end, Visit& visit) {
  thread_local std::vector<char16_t> units;
  thread_local std::vector<std::size_t> byteOffset;  // byte offset of each UTF-16 unit
  units.clear();
  byteOffset.clear();
  for (std::size_t pos = begin; pos < end;) {
    UChar32 c;
    const std::size_t length = codePointAt(s.substr(0, end), pos, c);
    if (U_IS_BMP(c)) {
      units.push_back(static_cast<char16_t>(c));
      byteOffset.push_back(pos);
    } else {
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
      byteOffset.push_back(pos);
      byteOffset.push_back(pos);
    }
    pos += length;
  }
  byteOffset.push_back(end);

  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUChars(&text, units.data(), static_cast<int64_t>(units.size()), &status);
  icu::BreakIterator& it = characterIterator();
  it.setText(&text, status);
  utext_close(&text);
  if (U_FAILURE(status)) throw std::runtime_error("grapheme segmentation failed");
  int32_t first = it.first();
  for (int32_t next = it.next(); next != icu::BreakIterator::DONE; next = it.next()) {
    visit(byteOffset[static_cast<std::size_t>(first)], byteOffset[static_cast<std::size_t>(next)]);
    first = next;
  }
}

// Calls visit(begin, end) for each cluster in order.
template <typename Visit>
void walkGraphemes(std::string_view s, Visit visit) {
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
  const std::size_t n = s.size();
  std::size_t pos = 0;
  while (pos < n) {
    // ASCII characters not followed by non-ASCII ones.
    if (isAsciiByte(s[pos]) && (pos + 1 == n || isAsciiByte(s[pos + 1]))) {
      const std::size_t step = (s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n') ? 2 : 1;
      visit(pos, pos + step);
      pos += step;
      continue;
    }
    // A segment that ends where an ASCII character follows a non-ASCII code point that is not
    // "prepend": no other rule joins an ASCII character to what precedes it.
    const std::size_t begin = pos;
    std::size_t codePoints = 0;
    if (isAsciiByte(s[pos])) {
      ++pos;
      ++codePoints;
    }
    while (pos < n) {
      if (isAsciiByte(s[pos])) break;
      UChar32 c;
      pos += codePointAt(s, pos, c);
      ++codePoints;
      if (pos < n && isAsciiByte(s[pos]) &&
          u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) {
        // The ASCII character may join the prepend character's cluster (ICU decides); keep a
        // CR LF pair together in the segment.
        const bool crlf = s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n';
        pos += crlf ? 2 : 1;
        codePoints += crlf ? 2 : 1;
      }
    }
    if (codePoints == 1) {
      visit(begin, pos);
    } else {
      segmentWithIcu(s, begin, pos, visit);
    }
  }
}

}  // namespace

void detail::forEachGrapheme(std::string_view utf8, void* visitor, GraphemeVisit visit) {
  walkGraphemes(utf8, [&](std::size_t begin, std::size_t end) { visit(visitor, begin, end); });
}

std::vector<std::string_view> graphemes(std::string_view utf8) {
  std::vector<std::string_view> out;
  walkGraphemes(utf8, [&](std::size_t b, std::size_t e) { out.push_back(utf8.substr(b, e - b)); });
  return out;
}

std::size_t graphemeCount(std::string_view utf8) {
  if (isAscii(utf8)) {
    std::size_t count = utf8.size();
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
      if (utf8[i] == '\r' && utf8[i + 1] == '\n') --count;
    }
    return count;
  }
  std::size_t count = 0;
  walkGraphemes(utf8, [&](std::size_t, std::size_t) { ++count; });
  return count;
}


bool beginsWithWholeCharacters(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (text.size() == prefix.size() || prefix.empty()) return true;
  const auto before = static_cast<unsigned char>(prefix.back());
  const auto after = static_cast<unsigned char>(text[prefix.size()]);
  if (before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n')) return true;
  std::size_t end = 0;
  for (const std::string_view character : graphemes(text)) {
    end += character.size();
    if (end >= prefix.size()) return end == prefix.size();
  }
  return false;
}

}  // namespace tarnwick::text
