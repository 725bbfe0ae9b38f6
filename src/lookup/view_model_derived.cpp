// The view model's derived values: the selected entry's value and article, scope availability
// and the article zoom, each kept from the published values it depends on so that a view binds to one.
#include <cmath>

#include "lookup/lookup_view_model.h"
#include "settings/user_settings.h"

namespace tarnwick::lookup {

void LookupViewModel::wireDerived() {
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  const auto entry = [weak](const auto&) {
    if (const auto model = weak.lock()) {
      model->published_.selectedArticle.set(model->selectedArticleEntries());
      model->published_.selectedEntryValue.set(model->selectedEntry());
    }
  };
  const auto scope = [weak](const auto&) {
    if (const auto model = weak.lock()) model->updateDerivedScope();
  };
  derivedObservers_.push_back(published_.searchState.subscribe(entry));
  derivedObservers_.push_back(published_.selectedEntryID.subscribe(entry));
  derivedObservers_.push_back(published_.loadedSources.subscribe(scope));
  derivedObservers_.push_back(published_.sessionMutedIDs.subscribe(scope));
  derivedObservers_.push_back(published_.groups.subscribe(scope));
  derivedObservers_.push_back(published_.groupSelection.subscribe(scope));
  derivedObservers_.push_back(published_.state.subscribe(scope));  // the library restored at start-up
  // Index builds end without a library change: a finished search re-reads full-text availability.
  derivedObservers_.push_back(published_.searchState.subscribe(scope));
  published_.articleZoom.set(articleZoom());
  // A zoom written to the store by anyone else (another window, the settings) reaches the views
  // too; the observer may run on any thread, the value is published on the UI executor.
  if (host_.defaults) {
    derivedObservers_.push_back(host_.defaults->observe(
        std::string(settings::UserSettings::articleZoom.key()), [weak, &ui = ui_](const std::string&, const auto&) {
          ui.post([weak] {
            if (const auto model = weak.lock()) model->published_.articleZoom.set(model->articleZoom());
          });
        }));
  }
}

void LookupViewModel::updateDerivedScope() {
  published_.activeSourceAvailable.set(hasActiveSource());
  // Full-text availability asks the index coordinator, which answers on the UI executor. Off it
  // (a caller driving the model from its own thread) that question would wait for the executor
  // the caller itself must run: it is asked there instead, never waited for.
  if (ui_.isCurrent()) {
    published_.fullTextAvailable.set(hasActiveFullTextSource());
    return;
  }
  ui_.post([weak = weak_from_this()] {
    if (const auto model = weak.lock()) model->published_.fullTextAvailable.set(model->hasActiveFullTextSource());
  });
}

std::optional<library::ManagedDictionary> LookupViewModel::sourceForEntry(const dict::DictionaryEntry& entry) const {
  const auto sources = published_.loadedSources.get();
  if (entry.sourceID) {
    for (const auto& dictionary : *sources) {
      if (dictionary.id() == *entry.sourceID) return dictionary;
    }
    return std::nullopt;
  }
  std::optional<library::ManagedDictionary> found;
  for (const auto& dictionary : *sources) {
    if (dictionary.title() != entry.sourceTitle) continue;
    if (found) return std::nullopt;  // two dictionaries share the title: no guess
    found = dictionary;
  }
  return found;
}

double LookupViewModel::clampZoom(double factor) { return settings::sanitizeArticleZoom(factor); }

double LookupViewModel::articleZoom() const {
  return clampZoom(settings::UserSettings::articleZoom.value(host_.defaults));
}

void LookupViewModel::setArticleZoom(double factor) {
  const double zoom = clampZoom(factor);
  // A zoom the store cannot keep is not applied: the articles stay at the stored zoom.
  if (host_.defaults && !settings::UserSettings::articleZoom.write(host_.defaults, zoom)) return;
  published_.articleZoom.set(zoom);
}

std::vector<ResultGroup> LookupViewModel::shownResultGroups() const {
  const auto shown = shownResults(published_.searchState.get());
  if (!shown || !currentQuery()) return {};
  return groupResults(*shown, setting(settings::UserSettings::collapseDuplicateEntries));
}

}  // namespace tarnwick::lookup
