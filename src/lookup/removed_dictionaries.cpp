/*
 * Filters result lists and the visit history by a set of dictionary ids, building new values and
 * leaving the inputs unchanged. The history overload runs the list overload on each visit, then
 * uses the row it returns to decide whether the visit stays and what it shows. Both follow a
 * position through the removals in one forward pass.
 */
#include "lookup/removed_dictionaries.h"

#include <utility>
#include <vector>

namespace tarnwick::lookup {

namespace {

// An entry without a sourceID never matches, so it always stays.
bool isGone(const dict::DictionaryEntry& entry, const GoneDictionaries& gone) {
  return entry.sourceID && gone.contains(*entry.sourceID);
}

}  // namespace

KeptResults withoutDictionaries(const Entries& results, std::optional<int> row,
                                const GoneDictionaries& gone) {
  EntryList kept;
  kept.reserve(results.size());
  std::optional<int> keptRow;
  std::optional<int> lastBefore;  // the last row kept before `row`
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (isGone(results[i], gone)) continue;
    const int at = static_cast<int>(kept.size());
    kept.push_back(results[i]);
    // Once keptRow is set, later rows are only copied. For sources A, B, A, C with A gone and row
    // 2, B becomes row 0 and C row 1; row 2 itself went, so C at 1 is chosen. Without C, the
    // fallback after the loop gives B at 0.
    if (!row || keptRow) continue;
    if (static_cast<int>(i) < *row) {
      lastBefore = at;
    } else {
      keptRow = at;  // the row itself, or the first that stays after it
    }
  }
  if (row && !keptRow) keptRow = lastBefore;
  std::vector<dict::Uuid> unsearched;
  for (const dict::Uuid& id : results.unsearched()) {
    if (!gone.contains(id)) unsearched.push_back(id);
  }
  const bool rowsKept = kept.size() == results.size();
  // Both lists are only ever shortened, so equal sizes prove that nothing was removed.
  if (rowsKept && unsearched.size() == results.unsearched().size()) return KeptResults{results, keptRow};
  const bool searchedNothing = results.searchedNothing();
  return KeptResults{
      Entries(std::move(kept), rowsKept ? results.cut() : std::nullopt, std::move(unsearched), searchedNothing),
      keptRow};
}

NavigationHistory withoutDictionaries(const NavigationHistory& history, const GoneDictionaries& gone) {
  NavigationHistory out;
  std::optional<int> current;     // the new index of the current visit, when it stays
  std::optional<int> keptBefore;  // the last visit kept before the current one
  bool afterCurrent = false;
  std::optional<int> keptAfter;  // the first visit kept after the current one
  for (std::size_t i = 0; i < history.visits.size(); ++i) {
    const NavigationVisit& visit = history.visits[i];
    const bool isCurrent = static_cast<int>(i) == history.currentIndex;
    KeptResults kept = withoutDictionaries(visit.results, visit.entryIndex, gone);
    std::optional<int> at;
    if (kept.row) {
      // hasBodies is copied along: filtering cannot bring back the bodies of an outlined visit.
      NavigationVisit next{visit.id, visit.query, std::move(kept.results), *kept.row, visit.hasBodies};
      const NavigationVisit* previous = out.visits.empty() ? nullptr : &out.visits.back();
      // The comparison is with the last visit kept, so two visits become neighbours once those
      // between them are dropped. Both entry indexes came from kept rows, which makes the
      // subscripts valid.
      const bool repeats = previous && previous->query == next.query &&
                           previous->entryIndex == next.entryIndex &&
                           previous->results[static_cast<std::size_t>(previous->entryIndex)].sourceID ==
                               next.results[static_cast<std::size_t>(next.entryIndex)].sourceID &&
                           previous->results[static_cast<std::size_t>(previous->entryIndex)].headwords ==
                               next.results[static_cast<std::size_t>(next.entryIndex)].headwords;
      if (!repeats) out.visits.push_back(std::move(next));
      // For a repeat this is the index of the earlier visit it merges into, so a current visit
      // that repeats still has a place.
      at = static_cast<int>(out.visits.size()) - 1;
    }
    if (isCurrent) {
      current = at;
      afterCurrent = true;
    } else if (at && !afterCurrent) {
      keptBefore = at;
    } else if (at && !keptAfter) {
      keptAfter = at;
    }
  }
  // The result is -1 only when no visit was kept.
  out.currentIndex = current ? *current : keptBefore ? *keptBefore : keptAfter ? *keptAfter : -1;
  return out;
}

}  // namespace tarnwick::lookup
