/*
 * Finds entries for a word in widening steps: exact match, base forms, then near words.
 * headwordResults runs the steps and stops at the first that yields entries. fuzzyResults prefers
 * the suggestions of the index and otherwise ranks headwords sharing a prefix; both routes end in
 * lookUpEach, which turns words back into entries.
 */
#include "lookup/lookup_fallbacks.h"

#include <algorithm>
#include <string>

#include "base/error.h"
#include "dict/trigram_fuzzy_matcher.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

void appendAll(EntryList& out, std::vector<dict::DictionaryEntry> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

EntryList lookUpEach(const dict::DictionaryAggregator& aggregator, const std::vector<std::string>& words,
                     std::stop_token stop) {
  EntryList out;
  // Cancellation in the middle of the list also discards the entries gathered so far, so a partial
  // result is never returned.
  try {
    for (const std::string& word : words) appendAll(out, aggregator.lookupExact(word, stop));
  } catch (const base::OperationCancelled&) {
    return {};
  }
  return out;
}

}  // namespace

std::size_t LookupFallbacks::prefixLength(std::size_t n) {
  // Lengths 0, 1 and 2 give 1, length 3 gives 2, and 4 or more give 3. A short word thus leaves
  // out its last character, where the typing error may be. Testing n first keeps 0 - 1 from
  // wrapping.
  return std::min<std::size_t>(3, std::max<std::size_t>(1, n > 0 ? n - 1 : 0));
}

std::vector<dict::Uuid> LookupFallbacks::scopeIDs(const dict::DictionaryAggregator& aggregator) {
  std::vector<dict::Uuid> ids;
  for (const auto& pinned : aggregator.pinned()) {
    if (pinned.enabled) ids.push_back(pinned.id);
  }
  return ids;
}

EntryList LookupFallbacks::morphologyResults(const dict::DictionaryAggregator& aggregator, std::string_view query,
                                             std::stop_token stop) {
  if (scopeIDs(aggregator).empty()) return {};
  return aggregator.lookupBaseFormsOf(query, stop);
}

EntryList LookupFallbacks::fuzzyResults(const dict::DictionaryAggregator& aggregator, FuzzySearching* fuzzy,
                                        std::string_view query, std::stop_token stop) {
  const std::vector<dict::Uuid> ids = scopeIDs(aggregator);
  if (ids.empty()) return {};
  if (fuzzy != nullptr) {
    const std::vector<std::string> suggested = fuzzy->fuzzyNear(query, ids, kIndexNearWords, stop);
    // Suggestions from the index files decide, also when none of them is found.
    if (!suggested.empty()) return lookUpEach(aggregator, suggested, stop);
  }
  const std::string folded = text::fold(query);
  if (folded.empty()) return {};
  // The prefix is measured and cut in whole user-perceived characters, so an accented letter of
  // several bytes is not split.
  const std::size_t keep = prefixLength(text::graphemeCount(folded));
  std::string prefix;
  std::size_t taken = 0;
  text::forEachGrapheme(folded, [&](std::string_view cluster) {
    if (taken == keep) return false;
    prefix += cluster;
    ++taken;
    return true;
  });
  const std::vector<std::string> candidates = aggregator.prefixMatching(prefix, kPrefixCandidates);
  if (candidates.empty()) return {};
  const dict::TrigramFuzzyMatcher matcher(candidates, kMinimumSimilarity);
  // The matcher gets the query as typed; the folded form serves only to gather the candidates.
  return lookUpEach(aggregator, matcher.near(query, kMatcherNearWords), stop);
}

EntryList LookupFallbacks::headwordResults(const dict::DictionaryAggregator& aggregator, FuzzySearching* fuzzy,
                                           std::string_view query, FallbackSettings settings, std::stop_token stop) {
  EntryList entries;
  try {
    entries = aggregator.lookupExact(query, stop);
    // A cancelled look-up may also come back without throwing. Its empty list must not pass for
    // "not found" and start the next step.
    if (stop.stop_requested()) return {};
    if (!entries.empty()) return entries;
    if (settings.morphologyLookup) {
      entries = morphologyResults(aggregator, query, stop);
      if (stop.stop_requested()) return {};
    }
  } catch (const base::OperationCancelled&) {
    return {};
  }
  // Near words are tried only after base forms found nothing or were switched off.
  if (entries.empty() && settings.fuzzyFallback) return fuzzyResults(aggregator, fuzzy, query, stop);
  return entries;
}

}  // namespace tarnwick::lookup
