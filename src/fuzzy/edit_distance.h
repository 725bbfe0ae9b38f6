// Bounded edit distance between two words, compared in their folded form.
//
// The distance is the restricted Damerau-Levenshtein distance (optimal string alignment):
// single-character insertions, deletions, substitutions and transpositions of two adjacent
// characters, each costing 1, with no substring edited more than once ("ca" -> "abc" is 3).
// A character is a user-perceived character (grapheme cluster) of the folded word, so case
// and diacritics never count as edits.
//
// The bound `max` lets the computation stop early: the result is the exact distance whenever
// the computation runs to its end, and max + 1 whenever it is cut short (one word empty and the
// other longer than max, lengths differing by more than max, or a whole row of the table above
// max). A result above max can therefore be max + 1 or an exact larger distance; callers that
// rank by it sort every result above max after every result within it.
// A negative max is treated as 0.
//
// Thread-safe: pure functions. Memory is three rows of (characters of b) + 1 integers, kept
// in thread-local buffers that are reused between calls.
#pragma once

#include <string_view>

namespace tarnwick::fuzzy::EditDistance {

int damerauLevenshtein(std::string_view a, std::string_view b, int max);

// How plausible it is that `typed` is a one-edit slip for `intended` (both compared folded, by
// user-perceived character): lower is more plausible; 1 when the words are not one edit apart
// (or equal). The costs follow how typing goes wrong, most likely first:
//   0.5  two neighbours swapped; a letter of a doubled pair left out ("ocur" for "occur");
//   0.6  another letter left out;
//   0.7  a letter typed twice ("occurr"); a letter replaced by a key next to it on a QWERTY
//        keyboard;
//   0.8  a letter added that is next on the keyboard to a neighbour;
//   0.85 any other letter replaced;
//   0.9  any other letter added;
// plus 0.05 when the word's first character is the one replaced, left out or added (a slip is
// less often at the start).
double slipCost(std::string_view typed, std::string_view intended);

}  // namespace tarnwick::fuzzy::EditDistance
