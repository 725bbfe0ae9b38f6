// ArticleView: the face every article renderer shows the article pane — the structured (DSL)
// views, the HTML web view and the plain-text view. The pane picks the renderer by the entry's
// markup kind and hands it the entry with its dictionary's companions; the renderer reports
// back what the user did with the article.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dict/dictionary_entry.h"
#include "library/library_model.h"

namespace tarnwick::ui {

// What one article view is given to show. Companions are the entry's own dictionary's, found by
// its identifier (never by title); empty when the dictionary has none. `collapsed`: the other
// entries of that dictionary with the same headwords that the entry's result row stands for
// (duplicates collapsed into one row); the view shows them after the entry, in the same article,
// a rule between two entries.
struct ArticleInput {
  std::shared_ptr<const dict::DictionaryEntry> entry;
  std::optional<library::DictionaryCompanions> companions;
  std::string darkColorOverrideCSS;  // the dictionary's saved dark-mode fixes; empty: none
  std::vector<std::shared_ptr<const dict::DictionaryEntry>> collapsed;
};

// The property an article view answers true while the keyboard focus is in an element inside its
// page that takes typing (a form field of an HTML article): typing then stays in the page instead
// of going to the search field.
inline constexpr const char* kEditableFocusProperty = "hasEditableFocus";

class ArticleView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  ~ArticleView() override = default;

  // Replaces what is shown by `input`. Called on the UI thread; returns before the article is
  // painted (painted() follows).
  virtual void showArticle(const ArticleInput& input) = 0;
  // The article zoom factor, already finite and clamped by the caller.
  virtual void setZoom(double factor) = 0;

 Q_SIGNALS:
  // A click on a cross-reference: the word exactly as the article names it (decoded once).
  // `forceMenu`: the user asked for the link menu (Alt+click or the context menu).
  void crossReferenceActivated(const QString& word, bool forceMenu);
  // The cross-reference word under the pointer; empty when the pointer left every link.
  void crossReferenceHovered(const QString& word);
  // The shown article was painted for the first time (first paint; loadFinished for HTML).
  void painted();
  // How far the article has scrolled under its header, 0…1 (min(1, max(0, y / 20))); reported
  // one turn of the event loop after each scroll.
  void articleScrolled(double progress);
  // The user asked for another article zoom (Ctrl+wheel, a pinch): the new factor, finite and
  // clamped. The pane stores it and calls setZoom on the views.
  void zoomRequested(double factor);
};

}  // namespace tarnwick::ui
