// Character trigrams of a text: the one definition used by the in-memory trigram matcher and
// by the trigram index files (built and queried with the same function).
//
// The text is folded (case- and diacritic-insensitive, no locale) and split into words: maximal
// runs of user-perceived characters that are letters or numbers; everything else separates
// words. Each word is padded with two spaces in front and one behind, and every run of three
// consecutive characters of the padded word is a trigram, so a word of n characters gives
// n + 1 of them ("cat" gives "  c", " ca", "cat", "at "). No trigram spans two words. The
// result is the set of the trigrams of all words; a text with no letter or digit gives the
// empty set.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::fuzzy::Trigram {

// A trigram set: distinct trigrams (UTF-8) in ascending byte order.
using Set = std::vector<std::string>;

Set of(std::string_view text);

// The same set written into `out` (cleared first), so callers looping over many texts
// reuse its storage.
void of(std::string_view text, Set& out);

// Jaccard similarity |a ∩ b| / |a ∪ b| of two sets as given by of(); 0 when both are empty.
double similarity(const Set& a, const Set& b);

}  // namespace tarnwick::fuzzy::Trigram
