// FindBar: the floating panel in which the user searches the shown article — magnifier, find
// field, counter ("n / m", or "No results"), the case ("Aa") and word ("Any") options, previous
// and next, close — bound to the window's find::ArticleFindModel. It keeps no state of its own:
// every edit is one model operation and everything shown is read from the model.
//
// Keys: Return in the field steps forward; Escape anywhere in the bar clears every highlight
// and hides the bar (model.hide()). installShortcuts(window) adds the window's keys: Ctrl+F shows
// the bar and focuses the field, F3 / Ctrl+G the next match, Shift+F3 / Ctrl+Shift+G the
// previous one (nothing happens without matches).
//
// The bar shows itself while model.isVisible is true (the focus moves to it only through open());
// the article pane places it over the article (top trailing corner) and raises it.
//
// Object names: "find.field", "find.counter", "find.case", "find.words", "find.previous",
// "find.next", "find.close".
#pragma once

#include <QFrame>

#include <string>

#include "find/article_find_model.h"
#include "runtime/observable.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace tarnwick::ui::chrome {

class FindBar final : public QFrame {
  Q_OBJECT

 public:
  // REQUIRES: `model` and `uiLocale` outlive the bar.
  FindBar(find::ArticleFindModel& model, runtime::Observable<std::string>& uiLocale, QWidget* parent = nullptr);
  ~FindBar() override;

  // Ctrl+F, F3 / Ctrl+G and Shift+F3 / Ctrl+Shift+G as shortcuts of `window`.
  void installShortcuts(QWidget* window);
  // Shows the bar through the model and gives the field the focus, its text selected.
  void open();

  QLineEdit* field() const { return field_; }
  QLabel* counter() const { return counter_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTexts();
  void showState();
  // Makes the counter as wide as its widest text in the interface language.
  void fitCounter();
  void showVisibility();

  find::ArticleFindModel& model_;
  runtime::Observable<std::string>& uiLocale_;
  QLabel* icon_;
  QLineEdit* field_;
  QLabel* counter_;
  QToolButton* case_;
  QToolButton* words_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* close_;
};

}  // namespace tarnwick::ui::chrome
