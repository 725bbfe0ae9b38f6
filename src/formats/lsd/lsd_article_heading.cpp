/*
 * Rebuilds index-page headings from a bit stream, each coded as a difference from the one before.
 * Loading updates the caller's prefix string, then merges it with the inserted pairs into flagged
 * characters, which text() later filters. Headings must be loaded in page order with the same
 * prefix string, or later ones come out wrong.
 */
#include "formats/lsd/lsd_article_heading.h"

#include <algorithm>

#include "formats/lsd/lsd_tools.h"

namespace tarnwick::lsd {

LSDArticleHeading LSDArticleHeading::load(const LSDUserDecoder& decoder, LSDBitStream& bstr,
                                          std::u16string& knownPrefix) {
  const auto shared = decoder.ltPrefixLengths().decode(bstr);
  const auto added = decoder.ltPostfixLengths().decode(bstr);
  const auto tail = decoder.decodeHeading(bstr, static_cast<std::uint64_t>(std::max<std::int64_t>(added, 0)));
  LSDArticleHeading heading;
  heading.reference = readReference(bstr, decoder.huffman2Number());
  // Clamped at both ends: a negative length keeps nothing, one past the prefix keeps it all. With
  // "abacus" known, 3 shared and the tail "te", the result is "abate".
  knownPrefix.resize(std::min(knownPrefix.size(), static_cast<std::size_t>(std::max<std::int64_t>(shared, 0))));
  knownPrefix += tail;
  std::vector<Pair> pairs;
  if (bstr.read(1) == 1) {
    const auto count = bstr.read(8);
    pairs.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
      Pair pair;
      pair.position = static_cast<std::int64_t>(bstr.read(8));
      pair.chr = static_cast<char16_t>(bstr.read(16));
      pairs.push_back(pair);
    }
  }
  heading.chars = makeChars(pairs, knownPrefix);
  return heading;
}

std::vector<LSDArticleHeading::CharInfo> LSDArticleHeading::makeChars(std::span<const Pair> pairs,
                                                                      std::u16string_view text) {
  std::vector<CharInfo> chars;
  chars.reserve(text.size() + pairs.size());
  // Positions count inserted characters and backslashes too: "ab" with '-' at 1 gives a, -, b.
  std::int64_t i = 0;
  std::size_t t = 0;
  std::size_t k = 0;
  // The next character at position i: from pair k when it stands there, otherwise from the text
  // (0 once the text is used up).
  const auto take = [&](bool& fromText) -> char16_t {
    if (k < pairs.size() && pairs[k].position == i) {
      fromText = false;
      return pairs[k++].chr;
    }
    fromText = true;
    return t < text.size() ? text[t++] : char16_t{0};
  };
  // Of two pairs at one position the second is dropped, as i has moved past it.
  while (t < text.size() || k < pairs.size()) {
    while (k < pairs.size() && pairs[k].position < i) ++k;
    if (t >= text.size() && k >= pairs.size()) break;
    bool fromText = true;
    const char16_t c = take(fromText);
    if (c == u'\\') {
      // The backslash takes a position of its own, and a pair may supply the character it escapes.
      ++i;
      bool escapedFromText = true;
      const char16_t escaped = take(escapedFromText);
      chars.push_back(CharInfo{escapedFromText, true, escaped});
    } else {
      chars.push_back(CharInfo{fromText, false, c});
    }
    ++i;
  }
  return chars;
}

std::string LSDArticleHeading::text() const {
  std::u16string units;
  units.reserve(chars.size());
  for (const auto& c : chars) {
    // Escaped characters stay, without their backslash.
    if (c.sorted) units.push_back(c.chr);
  }
  return unitsToString(units);
}

}  // namespace tarnwick::lsd
