// TrigramFuzzyMatcher: an in-memory FuzzyMatcher over a fixed list of headwords, ranking them
// by the Jaccard similarity of their trigram sets (fuzzy/trigram.h) with the query's.
//
// Construction keeps each headword the first time it occurs (exact text: "Apple" and "apple"
// are two words; canonically equivalent spellings are one) and inverts the list into posting
// lists, one per trigram. A query scores only the words sharing a trigram with it and keeps
// those scoring at least the minimum similarity (taken as given: 0 keeps every word sharing a
// trigram, above 1 keeps none). Order: higher score first, then fewer characters, then code
// point order of the composed text.
//
// Threading: immutable after construction; near() may run on any number of threads at once.
// Memory: the headwords, one posting entry per distinct trigram of each word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dict/fuzzy_matcher.h"

namespace tarnwick::dict {

class TrigramFuzzyMatcher final : public FuzzyMatcher {
 public:
  TrigramFuzzyMatcher(const std::vector<std::string>& headwords, double minimumSimilarity);

  // Up to `limit` headwords near `word`, best first; empty when limit < 1 or the word has no
  // letter or digit.
  std::vector<std::string> near(std::string_view word, int limit) const override;

  // The distinct headwords in first-seen order; a word's position is its word number.
  const std::vector<std::string>& words() const { return words_; }
  double minimumSimilarity() const { return minimumSimilarity_; }

 private:
  std::vector<std::string> words_;
  // Trigram -> ascending word numbers of the words whose trigram set holds it.
  std::unordered_map<std::string, std::vector<std::uint32_t>> postings_;
  std::vector<std::uint32_t> trigramCounts_;  // distinct trigrams per word
  double minimumSimilarity_;
  std::vector<std::uint32_t> lengths_;  // user-perceived characters per word
  std::vector<std::string> orderKeys_;  // composed (NFC) form where it differs from the word
};

}  // namespace tarnwick::dict
