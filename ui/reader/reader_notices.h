// The reader's notices where a list or an article would be: the library still loading, an empty
// library (and where to add dictionaries in this window), and a search that found nothing (the
// word, and what else to try). Texts in the reader's language; the word and dictionary texts
// are foreign text, shown as plain text by the labels that carry them.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui {

struct ReaderNotice {
  QString title;
  QString subtitle;
};

// "Loading library…", no subtitle.
ReaderNotice libraryLoadingNotice(const lookup::LookupViewModel& vm);
// "No dictionaries loaded", and where they are added: Edit › Preferences… › Library (Ctrl+,).
ReaderNotice emptyLibraryNotice(const lookup::LookupViewModel& vm);
// "No entry for “word”.", and what else to try (the other mode, near words) by the view model's
// mode, full-text scope and near-words setting.
ReaderNotice noResultNotice(const lookup::LookupViewModel& vm, const std::string& word);
// Where a settings pane is, as the menu bar and the settings window name it: "Edit ›
// Preferences… › Library" for the pane titled `pane`.
QString preferencesPlace(const lookup::LookupViewModel& vm, std::string_view pane);

}  // namespace tarnwick::ui
