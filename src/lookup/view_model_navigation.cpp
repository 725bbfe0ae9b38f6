// LookupViewModel: recording visits, back and forward, and re-running a query picked from the
// look-up history.
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

// An index outside the results records nothing, which also covers empty results. The history is
// copied, changed and published whole.
void LookupViewModel::recordVisit(const std::string& query, const Entries& results, std::optional<int> index) {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= results.size()) return;
  activity(reader::activity::ArticleViewed{results[static_cast<std::size_t>(*index)].sourceFormat});
  NavigationHistory history = published_.navigationHistory.get();
  history.record(query, results, *index);
  published_.navigationHistory.set(std::move(history));
}

// Needs a row that is really selected: unlike selectedEntry, currentSelectedEntryIndex does not
// fall back to the first result.
void LookupViewModel::recordCurrentSelectionVisit() {
  const SearchState state = published_.searchState.get();
  const auto* shown = std::get_if<SearchShown>(&state);
  if (!shown || shown->results.empty()) return;
  const auto index = currentSelectedEntryIndex();
  if (!index) return;
  recordVisit(shown->query, shown->results, index);
}

// The guard comes first, so pressing back at index 0 leaves a running look-up alone. The history
// is read again after the invalidation, then moved and published before the visit is shown.
void LookupViewModel::goBack() {
  if (published_.navigationHistory.get().currentIndex < 1) return;
  invalidateLookup();
  NavigationHistory history = published_.navigationHistory.get();
  history.goBack();
  published_.navigationHistory.set(std::move(history));
  applyCurrentNavigationVisit("back");
}

void LookupViewModel::goForward() {
  if (!published_.navigationHistory.get().canGoForward()) return;
  invalidateLookup();
  NavigationHistory history = published_.navigationHistory.get();
  history.goForward();
  published_.navigationHistory.set(std::move(history));
  applyCurrentNavigationVisit("forward");
}

// Shows a visit without recording it in the look-up history or as a new visit, so moving back and
// forth does not lengthen either. The article view is still reported as activity.
void LookupViewModel::showVisit(const NavigationVisit& visit, const std::string& label) {
  search_->setState(SearchShown{visit.query, visit.results, note::Suffix{label}});
  syncSearchState();
  setSearchQuery(visit.query);
  setSidebarByText(true);
  // With three results, indexes 0 to 2 select a row; -1 or 3 shows the results with no selection.
  const bool inside = visit.entryIndex >= 0 && static_cast<std::size_t>(visit.entryIndex) < visit.results.size();
  writeSelectionSuspended(inside ? std::optional<dict::Uuid>(deterministicID(visit.query, visit.entryIndex))
                                 : std::nullopt);
  if (inside) {
    activity(reader::activity::ArticleViewed{visit.results[static_cast<std::size_t>(visit.entryIndex)].sourceFormat});
  }
}

void LookupViewModel::applyCurrentNavigationVisit(const std::string& label) {
  const NavigationHistory history = published_.navigationHistory.get();
  // Points into the local history copy, which is why the callback below captures the visit's
  // fields by value.
  const NavigationVisit* visit = history.current();
  if (!visit) return;
  if (visit->hasBodies) return showVisit(*visit, label);

  // A visit far from the current one kept only the outline of its results: look its query up
  // again, record the result in its place and show it — unless the user moved on meanwhile.
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  search_->lookup(visit->query, [weak, visitID = visit->id, query = visit->query, entryIndex = visit->entryIndex,
                                 label](Entries results) {
    const auto model = weak.lock();
    if (!model || !model->sessionOpen()) return;
    NavigationHistory now = model->published_.navigationHistory.get();
    const NavigationVisit* current = now.current();
    // The identifier tells whether this visit is still the current one; if not, the late answer is
    // dropped.
    if (!current || current->id != visitID) return;
    if (entryIndex >= 0 && static_cast<std::size_t>(entryIndex) < results.size()) {
      now.record(query, results, entryIndex);
      model->published_.navigationHistory.set(now);
    }
    if (const NavigationVisit* refreshed = now.current()) {
      NavigationVisit shown = *refreshed;
      // Covers a visit that could not be refreshed. If entryIndex is 4 and only three results came
      // back, nothing was recorded, so the fresh results are shown under the old identifier with
      // no row selected.
      if (shown.id != visitID || !shown.hasBodies) shown = NavigationVisit{visitID, query, results, entryIndex, true};
      model->showVisit(shown, label);
    }
  });
}

// A blank query or an empty scope changes nothing, not even the suggestions.
void LookupViewModel::searchHistoryItem(const library::LookupHistoryRecord& record) {
  const std::string query(text::trim(record.query));
  if (query.empty() || !hasActiveSource()) return;
  suggestionService_->clear();
  published_.linkDisambiguation.set(std::nullopt);
  setSearchQuery(query);
  // applyLookup does not record the query of a History request, so the picked record is marked as
  // the current one here.
  history_->markCurrent(record.id);
  startLookup(query, LookupRequestMachine::History{});
}

}  // namespace tarnwick::lookup
