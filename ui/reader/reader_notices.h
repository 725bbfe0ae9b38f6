// The reader's notices where a list or an article would be: the library still loading, an empty
// library (and where to add dictionaries in this window), and a search that found nothing (the
// word, and what else to try); the dictionaries a full-text search could not search. Texts in
// the reader's language; the word and dictionary texts are foreign text, shown as plain text by
// the labels that carry them.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

#include "lookup/no_result_message.h"

class QFont;

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::manager {
struct UnavailableReason;
}

namespace tarnwick::ui {

struct ReaderNotice {
  QString title;
  QString subtitle;
};

// Dictionary titles as one foreign argument of an interface text ("Not searched (index not
// ready): %@"): at most `named` of them, each elided to `widest` pixels of `font` and isolated,
// joined by " · ", with "…" after them when there were more; `toolTip` holds every title whole,
// one a line (as a foreign tooltip), when any was left out or shortened, else nothing. However
// many or long the titles, the line stays a few lines high.
struct NamedTitles {
  QString list;
  QString toolTip;
};
NamedTitles namedTitles(const QStringList& titles, const QFont& font, int widest, qsizetype named);

// Why a dictionary is unavailable, in the Library pane's words ("The file “…” is damaged.", "The
// file “…” is cut short."); the file's name is foreign text, its controls made visible and
// isolated. A reason of no known kind is the engine's line, shown as it is.
QString unavailableSentence(const lookup::LookupViewModel& vm, const manager::UnavailableReason& reason);

// "Loading library…", no subtitle.
ReaderNotice libraryLoadingNotice(const lookup::LookupViewModel& vm);
// "No dictionaries loaded", and where they are added: Edit › Preferences… › Library (Ctrl+,).
// When dictionaries are registered but none could be loaded: "No registered dictionary could be
// loaded", why for the first three (the Library pane's sentences, the file's name isolated), how
// many more, and where to restore or remove them.
ReaderNotice emptyLibraryNotice(const lookup::LookupViewModel& vm);
// "No entry for “word”.", and what else to try (the other mode, near words) by the view model's
// mode, full-text scope and near-words setting; that the word was not searched for when a
// full-text search could search no index, and that not every dictionary was searched when it
// left some out (`reach`, lookup::reachOf of the results) — or, when the full-text build of every
// dictionary left out (`unsearched`) failed, that their index could not be built.
ReaderNotice noResultNotice(const lookup::LookupViewModel& vm, const std::string& word, lookup::SearchReach reach,
                            const std::vector<dict::Uuid>& unsearched = {});
// Where a settings pane is, as the menu bar and the settings window name it: "Edit ›
// Preferences… › Library" for the pane titled `pane`.
QString preferencesPlace(const lookup::LookupViewModel& vm, std::string_view pane);

}  // namespace tarnwick::ui
