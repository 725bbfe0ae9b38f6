// LookupViewModel: what the article views are given — the entries collapsed into the selected
// row, the entry's dictionary's companions and dark colour overrides — and the diagnostic road of
// sounds.
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "reader/article_color_store.h"

namespace tarnwick::lookup {

std::vector<std::shared_ptr<const dict::DictionaryEntry>> LookupViewModel::selectedArticleEntries() const {
  const SearchState state = published_.searchState.get();
  const auto* shown = std::get_if<SearchShown>(&state);
  if (!shown || shown->results.empty()) return {};
  // Without a selection the first result stands in; the list was found non-empty above, so 0 is in
  // range.
  const int selected = currentSelectedEntryIndex().value_or(0);
  std::vector<std::shared_ptr<const dict::DictionaryEntry>> out;
  for (const int i : collapsedEntryIndices(shown->results, selected,
                                           setting(settings::UserSettings::collapseDuplicateEntries))) {
    // Shared pointers are handed out, not references into state, which is a local copy that ends
    // with this call.
    out.push_back(shown->results.shared(static_cast<std::size_t>(i)));
  }
  return out;
}

std::optional<library::DictionaryCompanions> LookupViewModel::companions(const dict::Uuid& dictionaryID) const {
  // The local copy of the pointer keeps this list alive through the loop, even if a library change
  // publishes a new one.
  const Sources sources = published_.loadedSources.get();
  if (!sources) return std::nullopt;
  for (const auto& dictionary : *sources) {
    if (dictionary.id() == dictionaryID) return dictionary.companions();
  }
  return std::nullopt;
}

std::string LookupViewModel::darkColorOverrideCSS(const dict::DictionaryEntry& entry) const {
  // The overrides are looked up by index key, which needs the entry's dictionary, the settings
  // store and the manager's indexing; lacking one of them the answer is an empty string.
  if (!entry.sourceID || !host_.defaults || !manager_) return {};
  const auto indexing = manager_->indexing();
  if (!indexing) return {};
  return reader::ArticleColorStore(host_.defaults).darkOverrideCSS(indexing->indexKey(*entry.sourceID));
}

void LookupViewModel::reportAudioFailure(reader::AudioFailure failure) const {
  if (onDiagnostic_) onDiagnostic_(reader::diagnostic::AudioFailed{failure});
}

}  // namespace tarnwick::lookup
