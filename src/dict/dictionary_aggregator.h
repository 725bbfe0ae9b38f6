// Asks many dictionaries at once: exact look-up in dictionary order, round-robin prefix
// completion, merged and ranked near-word suggestions, base-form look-up and full-text search.
//
// The aggregator is a plain value: copying it copies its lists, while the sources, matchers,
// morphology provider and full-text indexes inside are shared. It holds no lock and no cache;
// every query asks its members afresh, passing words exactly as received (members fold them).
// Queries are const and may run from several threads at once on one value, provided the members
// are thread-safe (the member interfaces require it). Editing changes only the value edited.
// Nothing here throws or reports an error (but an exact look-up asked to stop, which throws
// base::OperationCancelled): a member that returns nothing contributes nothing,
// and an article a source could not read arrives as an unavailable entry and is passed on.
// Every query that takes a limit returns an empty list, and asks no member, when the limit is
// below 1.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_source.h"
#include "dict/full_text_index.h"
#include "dict/fuzzy_matcher.h"
#include "dict/morphology_provider.h"
#include "dict/open_context.h"
#include "dict/uuid.h"

namespace tarnwick::dict {

class DictionaryAggregator {
 public:
  // One pinned source. The order of pinned sources is the dictionary order.
  struct Pinned {
    Uuid id;
    DictionarySourcePtr source;
    bool enabled = true;
  };

  // The words each fuzzy matcher is asked for: 4 × max(limit, 10).
  static constexpr int kFuzzyCandidateFactor = 4;
  static constexpr int kFuzzyCandidateFloor = 10;
  // The bound of the edit distance that ranks fuzzy suggestions.
  static constexpr int kFuzzyMaxDistance = 64;
  // How much slip cost (fuzzy::EditDistance::slipCost) one more dictionary suggesting a word
  // outweighs when fuzzy suggestions at one edit distance are ranked.
  static constexpr double kAnswerWeight = 0.02;

  DictionaryAggregator() = default;
  // Exactly these pinned sources, in this order; identifiers are taken as given.
  explicit DictionaryAggregator(std::vector<Pinned> pinned);
  // Every source pinned in order, enabled, under a fresh random identifier.
  explicit DictionaryAggregator(const std::vector<DictionarySourcePtr>& sources);

  const std::vector<Pinned>& pinned() const noexcept { return pinned_; }

  // Appends a source under a fresh random identifier; returns that identifier.
  Uuid add(DictionarySourcePtr source, bool enabled);
  // Removes every pinned source with this identifier; an unknown one changes nothing.
  void remove(const Uuid& id);
  // Switches the first pinned source with this identifier; false (and no change) when none has it.
  bool setEnabled(bool enabled, const Uuid& id);
  // Replaces any earlier provider (nullptr removes it).
  void setMorphology(std::shared_ptr<const MorphologyProvider> morphology);
  void addFuzzyMatcher(std::shared_ptr<const FuzzyMatcher> matcher);
  // With a pool, exact look-ups ask the enabled sources at once, on the pool and the calling
  // thread (OpenContext::parallelFor); the answer is the same as asking them one after another
  // (in pinned order; a source that throws: the first such source's error, in that order).
  // The pool must outlive every look-up made through this aggregator and its copies.
  void setLookupPool(runtime::TaskPool* pool) noexcept { lookupPool_ = pool; }
  void addFullTextIndex(std::shared_ptr<const FullTextIndex> index);

  // The switched-on sources in pinned order.
  std::vector<DictionarySourcePtr> enabledSources() const;
  // Sum of headwordCount over the enabled sources.
  std::size_t headwordCount() const;

  // Every enabled source's entries for `word`, concatenated in pinned order; no de-duplication.
  // Each source's entries are bounded for showing (DictionarySource::lookupShown: no entry past
  // the bound is built). Sources are asked at once when a look-up pool is set. Throws
  // base::OperationCancelled when `stop` is asked to stop (each source looks between entries).
  std::vector<DictionaryEntry> lookupExact(std::string_view word, std::stop_token stop = {}) const;

  // Round-robin merge of every enabled source's completions (each asked for `limit`): one word
  // per source per round in pinned order, a word whose folded form was already output is
  // skipped but still spends the source's turn; stops at `limit` words. A completion whose
  // folded form is the folded prefix (the word typed is a headword) comes first, in the
  // spelling of the first source that lists it, whatever its place in the rounds.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const;

  // Candidates of every matcher (each asked for 4 × max(limit, 10)), de-duplicated by folded
  // form (first seen kept), ranked by edit distance to `word` (bound 64); one edit away, by how
  // plausible a slip the word is for the candidate (fuzzy::EditDistance::slipCost: a swap or a
  // letter left out before a letter added or replaced, a neighbouring key before another), less
  // kAnswerWeight for each matcher that suggested it (a word in more dictionaries is the likelier
  // one); then by how many matchers suggested it, then length in
  // user-perceived characters, then code-point order; the first `limit`.
  // With a context whose pool is set, the matchers are asked at once (context.parallelFor);
  // the answer is the same as asking them one after another. A matcher added more than once
  // is asked once and its answer counts for each time it was added.
  std::vector<std::string> fuzzyNear(std::string_view word, int limit) const;
  std::vector<std::string> fuzzyNear(std::string_view word, int limit, const OpenContext& context) const;

  // Exact look-ups of the morphology provider's base forms of `word`, in its order, each
  // distinct folded form once, skipping forms that fold to the word itself. Empty without a
  // provider.
  std::vector<DictionaryEntry> lookupBaseFormsOf(std::string_view word, std::stop_token stop = {}) const;

  // Every full-text index's entries (each asked for `limit`) concatenated, cut to `limit`.
  std::vector<DictionaryEntry> searchBodies(std::string_view query, int limit) const;

 private:
  std::vector<Pinned> pinned_;
  std::vector<std::shared_ptr<const FuzzyMatcher>> fuzzyMatchers_;
  runtime::TaskPool* lookupPool_ = nullptr;
  std::shared_ptr<const MorphologyProvider> morphology_;
  std::vector<std::shared_ptr<const FullTextIndex>> fullTextIndexes_;
};

}  // namespace tarnwick::dict
