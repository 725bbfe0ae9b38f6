// Grapheme clusters. ICU's character break iterator decides, but only where it has to: an ASCII
// character is a cluster of its own (CR LF excepted) unless a non-ASCII code point follows it,
// and a lone non-ASCII code point between ASCII characters is a cluster unless it is a
// "prepend" character. Everything else goes to ICU: a short run as UTF-16, its boundaries mapped
// back to byte offsets of the caller's UTF-8; a long run of valid UTF-8 as the UTF-8 itself, so
// that no buffer grows with it. Clusters are handed to a visitor as they are found (walk), so a
// caller that does not want a list never builds one.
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

// How deep this thread is in walks that are using the shared iterator and buffers: a visitor may
// start another walk (forEachGrapheme is re-entrant), which then works with its own.
thread_local int walkDepth = 0;

struct WalkDepth {
  WalkDepth() { ++walkDepth; }
  ~WalkDepth() { --walkDepth; }
  WalkDepth(const WalkDepth&) = delete;
  WalkDepth& operator=(const WalkDepth&) = delete;
};

// Segments longer than this, when valid UTF-8, go to ICU as UTF-8 directly: no buffer grows with
// them.
constexpr std::size_t kDirectUtf8Segment = 4096;

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Decodes the code point at `pos` (U+FFFD for an invalid sequence, then `valid` is false) and
// returns its byte length.
std::size_t codePointAt(std::string_view s, std::size_t pos, UChar32& c, bool& valid) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data()) + pos;
  const auto rest = static_cast<int32_t>(std::min<std::size_t>(s.size() - pos, 4));
  int32_t i = 0;
  U8_NEXT(bytes, i, rest, c);
  if (c < 0) {
    c = 0xFFFD;
    valid = false;
  }
  return static_cast<std::size_t>(i);
}

std::size_t codePointAt(std::string_view s, std::size_t pos, UChar32& c) {
  bool valid = true;
  return codePointAt(s, pos, c, valid);
}

// Runs a break iterator over `text` (already opened) and calls visit(begin, end) with each
// cluster's bounds as the iterator numbers them, mapped by `position`. Stops when visit returns
// false; returns false then.
template <typename Position, typename Visit>
bool runIterator(UText& text, Position&& position, Visit& visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> own;
  icu::BreakIterator* it = &characterIterator();
  if (walkDepth > 1) {
    own.reset(it->clone());
    if (!own) throw std::runtime_error("grapheme segmentation failed");
    it = own.get();
  }
  it->setText(&text, status);
  utext_close(&text);
  if (U_FAILURE(status)) throw std::runtime_error("grapheme segmentation failed");
  int32_t first = it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    if (!visit(position(first), position(next))) return false;
    first = next;
  }
  return true;
}

// Runs ICU over the segment [begin, end) of `s`, which starts and ends on cluster boundaries.
template <typename Visit>
bool segmentWithIcu(std::string_view s, std::size_t begin, std::size_t end, bool valid, Visit& visit) {
  if (valid && end - begin > kDirectUtf8Segment) {
    // ICU reads the UTF-8 itself; its positions are byte offsets from `begin`.
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, s.data() + begin, static_cast<int64_t>(end - begin), &status);
    if (U_FAILURE(status)) throw std::runtime_error("grapheme segmentation failed");
    return runIterator(text, [begin](int32_t p) { return begin + static_cast<std::size_t>(p); }, visit);
  }
  thread_local std::vector<char16_t> sharedUnits;
  thread_local std::vector<std::size_t> sharedByteOffset;  // byte offset of each UTF-16 unit
  std::vector<char16_t> ownUnits;
  std::vector<std::size_t> ownByteOffset;
  const bool nested = walkDepth > 1;
  std::vector<char16_t>& units = nested ? ownUnits : sharedUnits;
  std::vector<std::size_t>& byteOffset = nested ? ownByteOffset : sharedByteOffset;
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
  if (U_FAILURE(status)) throw std::runtime_error("grapheme segmentation failed");
  const bool finished = runIterator(
      text, [&](int32_t p) { return byteOffset[static_cast<std::size_t>(p)]; }, visit);
  // A long invalid segment leaves no large buffers behind.
  constexpr std::size_t kKeptUnits = 1 << 16;
  if (units.capacity() > kKeptUnits) {
    std::vector<char16_t>().swap(units);
    std::vector<std::size_t>().swap(byteOffset);
  }
  return finished;
}

// Calls visit(begin, end) for each cluster in order until it returns false; returns false then.
template <typename Visit>
bool walk(std::string_view s, Visit visit) {
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
  const WalkDepth depth;
  const std::size_t n = s.size();
  std::size_t pos = 0;
  while (pos < n) {
    // ASCII characters not followed by non-ASCII ones.
    if (isAsciiByte(s[pos]) && (pos + 1 == n || isAsciiByte(s[pos + 1]))) {
      const std::size_t step = (s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n') ? 2 : 1;
      if (!visit(pos, pos + step)) return false;
      pos += step;
      continue;
    }
    // A segment that ends where an ASCII character follows a non-ASCII code point that is not
    // "prepend": no other rule joins an ASCII character to what precedes it.
    const std::size_t begin = pos;
    std::size_t codePoints = 0;
    bool valid = true;
    if (isAsciiByte(s[pos])) {
      ++pos;
      ++codePoints;
    }
    while (pos < n) {
      if (isAsciiByte(s[pos])) break;
      UChar32 c;
      pos += codePointAt(s, pos, c, valid);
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
      if (!visit(begin, pos)) return false;
    } else if (!segmentWithIcu(s, begin, pos, valid, visit)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace detail {

bool walkGraphemes(std::string_view utf8, GraphemeVisitor visitor, void* state) {
  return walk(utf8, [&](std::size_t b, std::size_t e) { return visitor(state, utf8.substr(b, e - b)); });
}

}  // namespace detail

std::vector<std::string_view> graphemes(std::string_view utf8) {
  std::vector<std::string_view> out;
  walk(utf8, [&](std::size_t b, std::size_t e) {
    out.push_back(utf8.substr(b, e - b));
    return true;
  });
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
  walk(utf8, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

bool isLoneAsciiCluster(std::string_view utf8, std::size_t pos) {
  if (pos >= utf8.size() || !isAsciiByte(utf8[pos])) return false;
  if (pos + 1 < utf8.size() && !isAsciiByte(utf8[pos + 1])) {
    UChar32 c;
    bool valid = true;
    codePointAt(utf8, pos + 1, c, valid);
    if (!valid) return false;
    const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ) return false;
  }
  if (pos > 0 && !isAsciiByte(utf8[pos - 1])) {
    std::size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && (static_cast<unsigned char>(utf8[lead]) & 0xC0) == 0x80) --lead;
    UChar32 c;
    bool valid = true;
    if (codePointAt(utf8, lead, c, valid) + lead != pos || !valid) return false;
    if (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
  }
  return true;
}

bool beginsWithWholeCharacters(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (text.size() == prefix.size() || prefix.empty()) return true;
  const auto before = static_cast<unsigned char>(prefix.back());
  const auto after = static_cast<unsigned char>(text[prefix.size()]);
  if (before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n')) return true;
  bool onBoundary = false;
  walk(text, [&](std::size_t, std::size_t end) {
    if (end < prefix.size()) return true;
    onBoundary = end == prefix.size();
    return false;
  });
  return onBoundary;
}

}  // namespace tarnwick::text
