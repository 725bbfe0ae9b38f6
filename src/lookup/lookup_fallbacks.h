// What a headword look-up does when the exact look-up finds nothing: the English base forms of
// the word, then near words — first from the dictionaries' fuzzy index files (through
// FuzzySearching), and only when those suggest nothing, from an in-memory trigram matcher over
// at most 1000 headwords that share the word's first folded characters.
//
// The scope is the aggregator given: its pinned, enabled sources in order, their pinned
// identifiers being the library identifiers of the dictionaries. The aggregator carries the
// morphology provider when base forms are wanted. Nothing is de-duplicated or re-sorted: the
// order is that of the base forms or near words, and within one word that of the sources.
//
// Every function here blocks and is called from the task pool. The stop token is checked after
// the exact look-up and after the base-form step (a cancelled look-up yields an empty list), and
// every look-up of a word passes it to the readers, which look at it between entries (a word
// with very many entries stops with base::OperationCancelled).
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_aggregator.h"
#include "lookup/entries.h"
#include "lookup/fuzzy_searching.h"

namespace tarnwick::lookup {

struct FallbackSettings {
  bool morphologyLookup = true;  // "morphologyLookup"
  bool fuzzyFallback = true;     // "fuzzyFallback"
};

struct LookupFallbacks {
  static constexpr int kIndexNearWords = 10;
  static constexpr int kPrefixCandidates = 1000;
  static constexpr double kMinimumSimilarity = 0.3;
  static constexpr int kMatcherNearWords = 10;

  // Characters of the folded query taken as the candidates' prefix: min(3, max(1, n − 1)).
  static std::size_t prefixLength(std::size_t foldedCharacters);

  // The identifiers of the enabled pinned sources, in order.
  static std::vector<dict::Uuid> scopeIDs(const dict::DictionaryAggregator& aggregator);

  // Entries of the base forms of `query`; empty with no enabled source in scope.
  // Throws base::OperationCancelled when `stop` is asked to stop.
  static EntryList morphologyResults(const dict::DictionaryAggregator& aggregator, std::string_view query,
                                     std::stop_token stop = {});

  // Entries of the words near `query`; empty (and no index asked) with no enabled source. `fuzzy` may be null (no
  // index coordinator): the trigram path runs.
  static EntryList fuzzyResults(const dict::DictionaryAggregator& aggregator, FuzzySearching* fuzzy,
                                std::string_view query, std::stop_token stop = {});

  // A headword request's results: the exact look-up, then (when it found nothing and the
  // settings allow) base forms, then near words.
  static EntryList headwordResults(const dict::DictionaryAggregator& aggregator, FuzzySearching* fuzzy,
                                   std::string_view query, FallbackSettings settings, std::stop_token stop);
};

}  // namespace tarnwick::lookup
