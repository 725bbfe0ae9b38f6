// What a full-text search across dictionaries answers, and the order its hits are taken in.
//
// Each dictionary's full-text file ranks its own hits by bm25, and bm25 depends on that file's
// collection (how many articles, how long, how rare a term is there): ranks of two files do not
// compare, and merged by rank one dictionary's hits would crowd out every other's. So the hits
// are interleaved instead: round-robin over the dictionaries in the order asked (the library's),
// each giving its own best first, until the limit is reached. Every dictionary with hits is then
// represented, and the answer says how many hits there were in all.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/uuid.h"

namespace tarnwick::indexing {

struct FullTextResults {
  // The entries of the hits taken, in the order taken, each tagged with its dictionary.
  std::vector<dict::DictionaryEntry> entries;
  std::size_t shown = 0;  // hits (matching headwords) taken
  std::size_t total = 0;  // hits of every dictionary searched, the ones past the limit too
  // The dictionaries asked whose full-text file could not be searched (not built to its end,
  // damaged, busy or gone), in the order asked: their hits are missing from the answer.
  std::vector<dict::Uuid> unsearched;
  // Whether a dictionary's file was searched at all: with nothing searched and dictionaries named
  // in `unsearched`, the empty answer says nothing about the articles.
  bool searched = false;
  // Whether hits were left out.
  bool cut() const noexcept { return shown < total; }
};

// The hits taken from dictionaries with `counts[d]` hits each, as (dictionary, hit) pairs: round
// r takes hit r of every dictionary that has one, in dictionary order; at most `limit` pairs.
std::vector<std::pair<std::size_t, std::size_t>> interleaveHits(std::span<const std::size_t> counts,
                                                                std::size_t limit);

}  // namespace tarnwick::indexing
