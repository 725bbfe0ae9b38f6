/*
 * Answers word queries by asking several dictionaries and merging what they return. The pinned
 * list holds the sources, and its order decides the order of exact matches and whose spelling wins
 * among completions. Fuzzy matchers and full-text indexes stand in lists of their own, so
 * disabling or removing a source does not change what they answer. Work done in parallel writes to
 * numbered slots and is merged afterwards in a fixed order, so results do not depend on timing.
 * Base-form lookup goes through the exact lookup once for each distinct form.
 */
#include "dict/dictionary_aggregator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "fuzzy/edit_distance.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::dict {

DictionaryAggregator::DictionaryAggregator(std::vector<Pinned> pinned) : pinned_(std::move(pinned)) {}

DictionaryAggregator::DictionaryAggregator(const std::vector<DictionarySourcePtr>& sources) {
  pinned_.reserve(sources.size());
  // The identifiers made here are not handed back, unlike the one from add, which is the caller's
  // handle for remove and setEnabled.
  for (const DictionarySourcePtr& source : sources) pinned_.push_back(Pinned{Uuid::random(), source, true});
}

Uuid DictionaryAggregator::add(DictionarySourcePtr source, bool enabled) {
  Uuid id = Uuid::random();
  pinned_.push_back(Pinned{id, std::move(source), enabled});
  return id;
}

void DictionaryAggregator::remove(const Uuid& id) {
  // An unknown identifier removes nothing and is not reported; setEnabled, by contrast, answers
  // false.
  std::erase_if(pinned_, [&](const Pinned& p) { return p.id == id; });
}

bool DictionaryAggregator::setEnabled(bool enabled, const Uuid& id) {
  for (Pinned& p : pinned_) {
    if (p.id == id) {
      p.enabled = enabled;
      return true;
    }
  }
  return false;
}

void DictionaryAggregator::setMorphology(std::shared_ptr<const MorphologyProvider> morphology) {
  morphology_ = std::move(morphology);
}

void DictionaryAggregator::addFuzzyMatcher(std::shared_ptr<const FuzzyMatcher> matcher) {
  // A null matcher is dropped here because fuzzyNear calls through the stored pointers without
  // testing them.
  if (matcher) fuzzyMatchers_.push_back(std::move(matcher));
}

void DictionaryAggregator::addFullTextIndex(std::shared_ptr<const FullTextIndex> index) {
  if (index) fullTextIndexes_.push_back(std::move(index));
}

std::vector<DictionarySourcePtr> DictionaryAggregator::enabledSources() const {
  std::vector<DictionarySourcePtr> out;
  for (const Pinned& p : pinned_) {
    // A null source can be pinned but is skipped here, so the queries can use the returned
    // pointers unchecked.
    if (p.enabled && p.source) out.push_back(p.source);
  }
  return out;
}

std::size_t DictionaryAggregator::headwordCount() const {
  std::size_t total = 0;
  // A plain sum: a headword listed by two dictionaries counts twice.
  for (const DictionarySourcePtr& source : enabledSources()) total += source->headwordCount();
  return total;
}

std::vector<DictionaryEntry> DictionaryAggregator::lookupExact(std::string_view word, std::stop_token stop) const {
  const std::vector<DictionarySourcePtr> sources = enabledSources();
  // Sized up front so that parallel calls each write their own element and the vector never moves;
  // no lock is needed.
  std::vector<std::vector<DictionaryEntry>> found(sources.size());
  if (lookupPool_ != nullptr && sources.size() > 1) {
    // Each source's answer (or error) in its own slot, then taken in pinned order.
    std::vector<std::exception_ptr> errors(sources.size());
    OpenContext context;
    context.pool = lookupPool_;
    context.parallelFor(sources.size(), [&](std::size_t i) {
      try {
        found[i] = sources[i]->lookupShown(word, stop);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
    // If the second and fourth sources fail, the second's error is thrown whichever finished
    // first. The sequential branch gives the same error, as it stops at the first failure.
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  } else {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      found[i] = sources[i]->lookupShown(word, stop);
    }
  }
  std::vector<DictionaryEntry> out;
  for (std::vector<DictionaryEntry>& entries : found) {
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  return out;
}

std::vector<std::string> DictionaryAggregator::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  const std::vector<DictionarySourcePtr> sources = enabledSources();
  if (sources.empty()) return {};

  struct Completion {
    std::string word;
    std::string folded;
  };
  std::vector<std::vector<Completion>> lists;
  lists.reserve(sources.size());
  for (const DictionarySourcePtr& source : sources) {
    std::vector<Completion>& list = lists.emplace_back();
    // Each source is asked for the full limit, since the others may have nothing and it must then
    // fill the list alone.
    for (std::string& word : source->prefixMatching(prefix, limit)) {
      std::string folded = text::fold(word);
      list.push_back(Completion{std::move(word), std::move(folded)});
    }
  }

  const auto wanted = static_cast<std::size_t>(limit);
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  // The headword that is what was typed comes first, in the spelling of the first dictionary
  // that lists it; the turn it would have taken below is still spent.
  const std::string typed = text::fold(prefix);
  for (const std::vector<Completion>& list : lists) {
    const auto exact =
        std::find_if(list.begin(), list.end(), [&](const Completion& c) { return c.folded == typed; });
    if (exact == list.end()) continue;
    // Marks the typed word as seen, so the rounds below do not list it again in another
    // dictionary's spelling.
    seen.insert(typed);
    out.push_back(exact->word);
    if (out.size() == wanted) return out;
    break;
  }
  // Takes one word from each list per round. With limit 4, "cat" typed and lists cat, catalog,
  // category and cat, catch: cat is already out, the first round meets it twice and adds nothing,
  // the second adds catalog and catch, the third adds category and returns.
  std::vector<std::size_t> cursors(lists.size(), 0);
  // A round that finds all lists used up leaves the flag false and ends the loop, with fewer words
  // than asked for.
  for (bool any = true; any;) {
    any = false;
    for (std::size_t s = 0; s < lists.size(); ++s) {
      if (cursors[s] >= lists[s].size()) continue;
      any = true;
      Completion& completion = lists[s][cursors[s]++];
      // Words with the same folded form appear once, in the spelling met first. A duplicate still
      // uses its list's turn, because the cursor has already moved.
      if (seen.insert(std::move(completion.folded)).second) {
        out.push_back(std::move(completion.word));
        if (out.size() == wanted) return out;
      }
    }
  }
  return out;
}

std::vector<std::string> DictionaryAggregator::fuzzyNear(std::string_view word, int limit) const {
  return fuzzyNear(word, limit, OpenContext{});
}

std::vector<std::string> DictionaryAggregator::fuzzyNear(std::string_view word, int limit,
                                                         const OpenContext& context) const {
  if (limit < 1 || fuzzyMatchers_.empty()) return {};
  // 4 × max(limit, 10), held within int for very large limits.
  const std::int64_t asked64 =
      std::int64_t{kFuzzyCandidateFactor} * std::max<std::int64_t>(limit, kFuzzyCandidateFloor);
  // By that formula a limit of 3 asks each matcher for 40 words and a limit of 20 asks for 80. The
  // surplus is needed because the ranking below is not the matchers' own, and a good word may
  // stand low in their lists.
  const int asked = static_cast<int>(std::min<std::int64_t>(asked64, INT_MAX));

  struct Scored {
    std::string word;
    int distance = 0;
    double slip = 0;
    int answers = 0;  // how many matchers suggested it
    std::size_t length = 0;
  };
  // Each matcher's answer in its own slot, merged in matcher order below: which spelling of a
  // folded form is kept does not depend on which matcher answered first.
  std::vector<std::vector<std::string>> answers(fuzzyMatchers_.size());
  // A matcher added more than once (dictionaries that share one index file) is asked once; its
  // answer fills each of its slots.
  std::vector<std::size_t> asking;                // the first slot of each distinct matcher
  std::vector<std::size_t> firstSlot(answers.size());
  std::unordered_map<const FuzzyMatcher*, std::size_t> slotOf;
  for (std::size_t i = 0; i < fuzzyMatchers_.size(); ++i) {
    // try_emplace leaves an existing entry alone, so it yields the first slot of a repeated
    // matcher. For matchers A, B, A the slots to ask are 0 and 1, and firstSlot becomes 0, 1, 0.
    const auto [at, added] = slotOf.try_emplace(fuzzyMatchers_[i].get(), i);
    if (added) asking.push_back(i);
    firstSlot[i] = at->second;
  }
  context.parallelFor(asking.size(), [&](std::size_t k) {
    answers[asking[k]] = fuzzyMatchers_[asking[k]]->near(word, asked);
  });
  // Must wait until the parallel calls have returned. The answer is copied, not moved, because the
  // first slot is still merged itself; a matcher added twice therefore counts as two answers.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (firstSlot[i] != i) answers[i] = answers[firstSlot[i]];
  }
  std::vector<Scored> kept;
  std::unordered_map<std::string, std::size_t> seen;  // folded form -> index in kept
  for (std::vector<std::string>& answer : answers) {
    std::unordered_set<std::size_t> counted;  // a matcher counts once per folded form
    for (std::string& candidate : answer) {
      // The current size of kept is the index a new word will get, so it must be taken before the
      // push. A folded form already known keeps its first spelling and just gains an answer.
      const auto [at, added] = seen.try_emplace(text::fold(candidate), kept.size());
      if (added) kept.push_back(Scored{std::move(candidate)});
      if (counted.insert(at->second).second) ++kept[at->second].answers;
    }
  }
  for (Scored& s : kept) {
    // Distances are measured again here so that words from different matchers are compared on one
    // scale.
    s.distance = fuzzy::EditDistance::damerauLevenshtein(word, s.word, kFuzzyMaxDistance);
    // The slip cost is worked out at distance 1 alone. Farther away it is 0, so the number of
    // answers decides there.
    s.slip = s.distance == 1 ? fuzzy::EditDistance::slipCost(word, s.word) : 0.0;
    s.length = text::graphemeCount(s.word);
  }
  // At one distance, a plausible slip of a word few dictionaries know gives way to a slightly
  // less plausible one of a word more of them know: each further dictionary weighs as
  // kAnswerWeight of slip cost.
  const auto likelihood = [](const Scored& s) { return s.slip - kAnswerWeight * s.answers; };
  // Distance comes before all else. If the weight were 0.1, a slip of 0.5 with one answer would
  // score 0.4 and a slip of 0.6 with three answers 0.3, so the second would come first. The last
  // comparison, by the word itself, settles remaining ties and makes the order repeatable although
  // std::sort is not stable.
  std::sort(kept.begin(), kept.end(), [&](const Scored& a, const Scored& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (likelihood(a) != likelihood(b)) return likelihood(a) < likelihood(b);
    if (a.answers != b.answers) return a.answers > b.answers;
    if (a.length != b.length) return a.length < b.length;
    return a.word < b.word;  // UTF-8 byte order is code-point order
  });
  // Cut after sorting, so that the words dropped are the lowest ranked.
  if (kept.size() > static_cast<std::size_t>(limit)) kept.resize(static_cast<std::size_t>(limit));

  std::vector<std::string> out;
  out.reserve(kept.size());
  for (Scored& s : kept) out.push_back(std::move(s.word));
  return out;
}

std::vector<DictionaryEntry> DictionaryAggregator::lookupBaseFormsOf(std::string_view word,
                                                                     std::stop_token stop) const {
  if (!morphology_) return {};
  const std::string folded = text::fold(word);
  std::unordered_set<std::string> handled;
  std::vector<DictionaryEntry> out;
  for (const std::string& base : morphology_->baseFormsOf(word)) {
    std::string key = text::fold(base);
    // Skips a base form that folds to the word itself, and one already looked up under another
    // spelling. The key is moved into the set only after the comparison has read it.
    if (key == folded || !handled.insert(std::move(key)).second) continue;
    std::vector<DictionaryEntry> entries = lookupExact(base, stop);
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  return out;
}

std::vector<DictionaryEntry> DictionaryAggregator::searchBodies(std::string_view query, int limit) const {
  if (limit < 1 || fullTextIndexes_.empty()) return {};
  std::vector<DictionaryEntry> out;
  for (const auto& index : fullTextIndexes_) {
    // Each index may return up to the full limit, and the answers are joined in the order the
    // indexes were added.
    std::vector<DictionaryEntry> entries = index->entriesMatching(query, limit);
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  // Cuts from the back: with a limit of 10 and two indexes giving 10 each, the first index's
  // entries are the ones returned.
  if (out.size() > static_cast<std::size_t>(limit)) out.erase(out.begin() + limit, out.end());
  return out;
}

}  // namespace tarnwick::dict
