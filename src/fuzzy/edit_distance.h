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
// Thread-safe: a pure function. Memory is three rows of (characters of b) + 1 integers, kept
// in thread-local buffers that are reused between calls.
#pragma once

#include <string_view>

namespace tarnwick::fuzzy::EditDistance {

int damerauLevenshtein(std::string_view a, std::string_view b, int max);

}  // namespace tarnwick::fuzzy::EditDistance
