// LookupViewModel: following links in articles — the click, the banner's other dictionaries,
// the menu of choices, hover choices — and applying what a link request found.
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

// A word of nothing but white space is ignored, so the suggestions stay as they are; otherwise the
// event carries the trimmed word.
void LookupViewModel::tapCrossReference(const std::string& word, bool forceMenu) {
  const std::string trimmed(text::trim(word));
  if (trimmed.empty()) return;
  suggestionService_->clear();
  send(event::CrossReferenceTapped{trimmed, forceMenu});
}

// Acts only at the localMissing stage; an othersMissing banner has already had this search. The
// banner is a local copy because startLookup clears the published one.
void LookupViewModel::searchOtherDictionariesForLink() {
  const auto banner = published_.linkFallback.get();
  if (!banner || banner->stage != ArticleLinkFallback::Stage::localMissing) return;
  startLookup(banner->word, LookupRequestMachine::OtherDictionaries{banner->originID});
}

// The row identifier is built from the same word that goes into SearchShown, since selectedEntry
// finds the row by recomputing it from the shown query. A missing or outside index clears the
// selection.
void LookupViewModel::showFollowed(const std::string& word, const Entries& results, std::optional<int> index) {
  history_->record(word);
  search_->setState(SearchShown{word, results, note::Plain{}});
  syncSearchState();
  setSearchQuery(word);
  setSidebarByText(true);
  std::optional<dict::Uuid> row;
  if (index && *index >= 0 && static_cast<std::size_t>(*index) < results.size()) row = deterministicID(word, *index);
  writeSelectionSuspended(row);
}

void LookupViewModel::applyCrossReference(const std::string& word, const Entries& results, bool forceMenu,
                                          std::optional<std::string> originTitle, std::optional<dict::Uuid> originID,
                                          bool alwaysShowMenu) {
  const int n = static_cast<int>(results.size());
  // Nothing found lays a note over the state and leaves look-up history, selection and visits
  // untouched.
  if (n == 0) {
    search_->overlay(note::LinkNotFound{word});
    syncSearchState();
    send(event::SearchCompleted{word, 0});
    return;
  }
  const bool followFirst = setting(settings::UserSettings::followFirstLinkMatch);
  // With three results, followFirst on and both flags false, the first is opened. A single result
  // skips the menu even under forceMenu; only alwaysShowMenu brings it up then.
  if (alwaysShowMenu || (n != 1 && (!followFirst || forceMenu))) {
    published_.linkDisambiguation.set(
        makeClickMenu(word, results, forceMenu, std::move(originTitle), std::move(originID)));
    send(event::SearchCompleted{word, n});
    return;
  }
  showFollowed(word, results, 0);
  recordVisit(word, results, 0);
  send(event::SearchCompleted{word, n});
}

std::vector<dict::Uuid> LookupViewModel::hoverScopeIDs() const {
  std::vector<dict::Uuid> ids;
  for (const auto& dictionary : activeScope()) ids.push_back(dictionary.id());
  return ids;
}

// Publishes nothing: the answer goes to done, which gets nullopt if the model is gone, the session
// closed or the word unknown. The weak pointer keeps a pending look-up from holding the model
// alive.
void LookupViewModel::hoverChoices(const std::string& word,
                                   std::function<void(std::optional<LinkDisambiguation>)> done) {
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  search_->lookup(word, [weak, word, done = std::move(done)](Entries results) {
    const auto model = weak.lock();
    if (!model || !model->sessionOpen() || results.empty()) return done(std::nullopt);
    const auto selected = model->selectedEntry();
    done(makeHoverChoices(word, results, selected ? std::optional<std::string>(selected->sourceTitle) : std::nullopt,
                          model->currentArticleSourceID()));
  });
}

// An option that is not in the current menu just closes the menu.
void LookupViewModel::chooseLinkOption(const dict::Uuid& optionID) {
  const auto menu = published_.linkDisambiguation.get();
  const LinkOption* option = menu ? menu->option(optionID) : nullptr;
  if (!option) {
    published_.linkDisambiguation.set(std::nullopt);
    return;
  }
  const LinkOption chosen = *option;
  // Clears the published menu and calls off a running request; the local copy still supplies word
  // and results.
  invalidateLookup();
  // The row to select comes from the menu, while the visit below is recorded under the option's
  // own index.
  const auto index = menu->selectedIndex(chosen);
  showFollowed(menu->word, menu->results, index ? std::optional<int>(static_cast<int>(*index)) : std::nullopt);
  recordVisit(menu->word, menu->results, chosen.index);
  send(event::LinkOptionChosen{});
}

}  // namespace tarnwick::lookup
