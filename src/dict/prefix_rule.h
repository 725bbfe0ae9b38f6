// The one rule for prefix completion, used by every reader and by the index databases (which
// store folded keys under the fold version, so the rule is part of what they persist).
//
// Both sides are folded (text::fold). A folded key matches a folded prefix when
// - the prefix is not empty (an empty folded prefix matches nothing: a word of only marks or
//   punctuation that folds to "" completes to nothing), and
// - the key begins with the prefix byte for byte, and
// - the prefix ends on a boundary between user-perceived characters of the key (text::
//   beginsWithWholeCharacters): "क" does not complete to "कि", whose first character is
//   क with its vowel sign; a regional-indicator letter does not complete to a flag.
// A limit below 1 asks for nothing.
//
// Sorted by byte order, the keys that begin with the prefix byte for byte are one run starting
// at lowerBound(prefix); keys in that run that fail the boundary test are skipped, not the end
// of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/unicode.h"

namespace tarnwick::dict {

inline bool matchesFoldedPrefix(std::string_view foldedKey, std::string_view foldedPrefix) {
  return !foldedPrefix.empty() && foldedKey.starts_with(foldedPrefix) &&
         text::beginsWithWholeCharacters(foldedKey, foldedPrefix);
}

// Walks the byte-sorted keys from `first` (the lower bound of the prefix) while they begin
// with the prefix byte for byte, calling `take(position)` for each key that matches under the
// rule, until `take` has been called `limit` times. keyAt(position) gives the folded key at a
// position; positions run to `end`. Returns nothing; the caller collects.
template <class KeyAt, class Take>
void walkFoldedPrefix(std::string_view foldedPrefix, std::int64_t limit, std::size_t first, std::size_t end,
                      KeyAt&& keyAt, Take&& take) {
  if (foldedPrefix.empty() || limit < 1) return;
  std::int64_t taken = 0;
  for (std::size_t k = first; k < end && taken < limit; ++k) {
    const std::string_view key = keyAt(k);
    if (!key.starts_with(foldedPrefix)) break;
    if (!text::beginsWithWholeCharacters(key, foldedPrefix)) continue;
    if (take(k)) ++taken;
  }
}

}  // namespace tarnwick::dict
