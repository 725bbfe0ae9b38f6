/*
 * Interleaves ranked hit lists from their lengths alone, yielding index pairs rather than hits.
 */
#include "indexing/full_text_results.h"

#include <algorithm>

namespace tarnwick::indexing {

std::vector<std::pair<std::size_t, std::size_t>> interleaveHits(std::span<const std::size_t> counts,
                                                                std::size_t limit) {
  std::vector<std::pair<std::size_t, std::size_t>> taken;
  // With no counts, max_element returns the end iterator, which must not be dereferenced.
  const std::size_t rounds = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  for (std::size_t round = 0; round < rounds && taken.size() < limit; ++round) {
    for (std::size_t d = 0; d < counts.size() && taken.size() < limit; ++d) {
      // Exhausted dictionaries are skipped: counts {3, 1} with limit 3 give (0,0), (1,0), (0,1).
      if (round < counts[d]) taken.emplace_back(d, round);
    }
  }
  return taken;
}

}  // namespace tarnwick::indexing
