// The interface-language picker: "UI language" with a button showing the chosen language; the
// button opens an anchored popover (a Qt::Popup frame under it) with a search field and the
// languages whose name or English name holds the typed text (case and accents ignored, sorted by
// English name); a click, or Return with exactly one match, chooses through the shared
// HostLanguageController. Under the button, "Draft translation" for every language but English.
//
// The search field aligns and directs its text by the first strong letter typed (right for a
// right-to-left letter), left when it holds none; Return during an input-method composition is
// left to the composition.
//
// UI thread only.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <vector>

#include "runtime/observable.h"
#include "shell/host_language.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace tarnwick::shell {
class HostLanguageController;
}

namespace tarnwick::ui::settings_panes {

// The languages whose title or English name contains `query` (trimmed; case and diacritics
// ignored), sorted by English name; none for an empty query.
std::vector<shell::HostLanguage> matchingLanguages(const shell::HostLanguageAvailability& availability,
                                                   const std::string& query);

class LanguageQueryField final : public QLineEdit {
  Q_OBJECT
 public:
  explicit LanguageQueryField(QWidget* parent = nullptr);
  void updateDirection();

 Q_SIGNALS:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  bool composing_ = false;
};

// The anchored popover: a frameless popup placed under its anchor, closed by a click outside.
class AnchoredPopover : public QFrame {
  Q_OBJECT
 public:
  explicit AnchoredPopover(QWidget* anchor);
  void present();

 Q_SIGNALS:
  void dismissed();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* anchor_;
};

class LanguagePicker final : public QWidget {
  Q_OBJECT
 public:
  LanguagePicker(shell::HostLanguageController& controller, QWidget* parent = nullptr);
  void retranslate();
  QPushButton* button() const { return button_; }
  LanguageQueryField* searchField() const { return field_; }
  QListWidget* results() const { return results_; }
  AnchoredPopover* popover() const { return popover_; }
  void choose(shell::HostLanguage language);

 private:
  void refreshResults();
  shell::HostLanguageController& controller_;
  QLabel* label_;
  QPushButton* button_;
  QLabel* notice_;
  AnchoredPopover* popover_;
  LanguageQueryField* field_;
  QListWidget* results_;
  QLabel* none_;
};

}  // namespace tarnwick::ui::settings_panes
