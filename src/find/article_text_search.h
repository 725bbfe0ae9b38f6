// ArticleTextSearch: the one text-search rule of in-article find, shared by every article view.
//
// matchRanges(text, query, caseSensitive, tokenized) gives the ranges of the matches as byte
// ranges of the ORIGINAL UTF-8 text (never of a folded copy):
// - phrase mode (tokenized false): the query exactly as typed, white space included, is the one
//   term; word mode: the query split at Unicode White_Space, empty pieces dropped, canonically
//   equal pieces kept once;
// - comparison: canonically equivalent spellings are equal ("é" = "e" + U+0301); unless
//   caseSensitive, Unicode full default case folding ("STRASSE" finds "Straße", "FINE" finds
//   "ﬁne"); diacritics count ("cafe" does not find "café"); no locale rules, no width folding;
// - a match begins and ends between user-perceived characters of the text, so a query never
//   finds half a character ("e" is not found inside "é", "👍" not inside "👍🏽");
// - each term's matches do not overlap and are found left to right; with two or more terms all
//   ranges are sorted by start (longer first at equal starts) and a range is kept only when it
//   begins at or after the end of the last kept one.
//
// A function of its arguments: callable from any thread, keeps no state. A stop token that is
// asked to stop ends the search early with the ranges found so far (the caller drops them).
//
// Qt views hold UTF-16: matchRangesUtf16 takes and gives UTF-16 code unit positions (a lone
// surrogate counts as one unit, as QString counts it), and utf16Ranges maps byte ranges of a
// UTF-8 text to UTF-16 positions of the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::find {

// A half-open range [begin, end) of positions in a text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct ArticleTextSearch {
  static std::vector<TextRange> matchRanges(std::string_view text, std::string_view query, bool caseSensitive,
                                            bool tokenized, std::stop_token stop = {});
  static std::vector<TextRange> matchRangesUtf16(std::u16string_view text, std::u16string_view query,
                                                 bool caseSensitive, bool tokenized, std::stop_token stop = {});
  // The search terms of `query` (see above), in the order first met.
  static std::vector<std::string> terms(std::string_view query, bool tokenized);
};

// UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD, three bytes for its one unit).
std::string utf8FromUtf16(std::u16string_view utf16);

// `ranges` (byte ranges of `utf8`, each boundary on a code point boundary) as UTF-16 positions.
// REQUIRES: `utf8` is valid UTF-8 (as utf8FromUtf16 gives).
std::vector<TextRange> utf16Ranges(std::string_view utf8, const std::vector<TextRange>& ranges);

// A highlight of one match for a view that paints styled text: positions as the view counts
// them (UTF-16 units in the Qt views), `current` for the match numbered `currentOrdinal`.
struct FindHighlight {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  bool current = false;
  friend bool operator==(const FindHighlight&, const FindHighlight&) = default;
};
// One record per range, `current` true only for the 1-based position `currentOrdinal`.
std::vector<FindHighlight> findHighlights(const std::vector<TextRange>& ranges, std::int64_t currentOrdinal);

}  // namespace tarnwick::find
