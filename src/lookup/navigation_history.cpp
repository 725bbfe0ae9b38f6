/*
 * Edits the visit list and moves an index along it. Recording and both steps end in the same
 * trimming pass, so merely moving can strip the bodies from visits left behind, and only recording
 * on such a visit again restores them. The pointers handed out point into the vector itself, so a
 * later record() can leave them dangling.
 */
#include "lookup/navigation_history.h"

#include <algorithm>
#include <utility>

namespace tarnwick::lookup {

namespace {

bool sameShownEntry(const dict::DictionaryEntry& a, const dict::DictionaryEntry& b) {
  return a.sourceID == b.sourceID && a.sourceTitle == b.sourceTitle && a.headwords == b.headwords;
}

}  // namespace

Entries outlineOf(const Entries& results) {
  EntryList outline;
  outline.reserve(results.size());
  for (const dict::DictionaryEntry& e : results) {
    outline.emplace_back(e.headwords, dict::EntryMarkup::rawText({}), e.sourceFormat, e.sourceTitle, e.sourceID);
  }
  // The search's cut and reach are carried over, so reachOf() gives the same answer for an outline
  // as for the full list.
  return Entries(std::move(outline), results.cut(), results.unsearched(), results.searchedNothing());
}

void NavigationHistory::record(std::string query, Entries results, int entryIndex) {
  const int count = static_cast<int>(visits.size());
  if (currentIndex >= 0 && currentIndex < count) {
    NavigationVisit& visit = visits[static_cast<std::size_t>(currentIndex)];
    // The order matters: the index is shown to lie inside both lists before either is subscripted.
    if (visit.query == query && visit.entryIndex == entryIndex && entryIndex >= 0 &&
        static_cast<std::size_t>(entryIndex) < visit.results.size() &&
        static_cast<std::size_t>(entryIndex) < results.size() &&
        sameShownEntry(visit.results[static_cast<std::size_t>(entryIndex)],
                       results[static_cast<std::size_t>(entryIndex)])) {
      visit.query = std::move(query);
      visit.results = std::move(results);
      visit.entryIndex = entryIndex;
      visit.hasBodies = true;
      enforceBounds();
      return;
    }
  }
  // With five visits and currentIndex 2, visits 3 and 4 go; at the last visit nothing is erased.
  if (currentIndex < count - 1) visits.erase(visits.begin() + std::max(currentIndex + 1, 0), visits.end());
  visits.push_back(NavigationVisit{dict::Uuid::random(), std::move(query), std::move(results), entryIndex, true});
  currentIndex = static_cast<int>(visits.size()) - 1;
  enforceBounds();
}

const NavigationVisit* NavigationHistory::current() const {
  if (currentIndex < 0 || currentIndex >= static_cast<int>(visits.size())) return nullptr;
  return &visits[static_cast<std::size_t>(currentIndex)];
}

const NavigationVisit* NavigationHistory::goBack() {
  if (!canGoBack()) return nullptr;
  --currentIndex;
  enforceBounds();
  return current();
}

const NavigationVisit* NavigationHistory::goForward() {
  if (!canGoForward()) return nullptr;
  ++currentIndex;
  enforceBounds();
  return current();
}

void NavigationHistory::enforceBounds() {
  if (visits.size() > kMaxVisits) {
    const std::size_t drop = visits.size() - kMaxVisits;
    visits.erase(visits.begin(), visits.begin() + static_cast<std::ptrdiff_t>(drop));
    // Recording a 201st visit drops one, and currentIndex goes from 200 to 199. An index smaller
    // than the drop stops at 0.
    currentIndex = std::max(currentIndex - static_cast<int>(drop), visits.empty() ? -1 : 0);
  }
  // Visits beyond the window keep only the outline of their results.
  const int window = static_cast<int>(kBodyWindow);
  for (int i = 0; i < static_cast<int>(visits.size()); ++i) {
    NavigationVisit& visit = visits[static_cast<std::size_t>(i)];
    // With currentIndex 20 and a window of 8, visits 12 to 28 keep their bodies while 11 and 29
    // lose them.
    const int distance = i > currentIndex ? i - currentIndex : currentIndex - i;
    if (visit.hasBodies && distance > window) {
      visit.results = outlineOf(visit.results);
      visit.hasBodies = false;
    }
  }
}

}  // namespace tarnwick::lookup
