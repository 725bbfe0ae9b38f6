// LinkPickerView: the content of the link menu's popover, 420 pixels wide. A title — "Choose a
// meaning of “word”" (with the dictionary's title below it) or "Open “word” in:" — then one row
// per option in the menu's order (lookup::linkOptionLines): a meaning shows its part of speech
// and definition (at most two lines), a dictionary its format symbol and title, the article's
// own dictionary with the symbol in the accent colour and "Current dictionary"; a row ends with
// the option's headword when it is another word. Every text from a dictionary or the link is
// shown as plain text.
//
// Keys (when `keyboard`): the first option has the focus when the view opens; Up and Down move
// it (no wrap-around), Return picks it; Escape is left to the popover (it closes). A click picks
// a row; the pointer over a row tints it.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "dict/uuid.h"
#include "lookup/link_choices.h"

class QFrame;
class QLabel;

namespace tarnwick::ui::chrome {

class LinkPickerRow;

class LinkPickerView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  // The symbol name (ReaderSymbols) of an option's dictionary.
  using SymbolFor = std::function<QString(const lookup::LinkOption&)>;

  LinkPickerView(const lookup::LinkDisambiguation& menu, const std::string& locale, const SymbolFor& symbolFor,
                 bool keyboard, QWidget* parent = nullptr);

  int optionCount() const { return static_cast<int>(rows_.size()); }
  // The option with the keyboard focus; -1 without options or without the keyboard.
  int focusedOption() const { return focused_; }
  QWidget* row(int index) const;
  QString titleText() const;
  // The texts a row shows, top to bottom.
  QStringList rowLines(int index) const;
  // Whether a row shows its dictionary as the article's own (accent symbol, "Current dictionary").
  bool rowIsCurrent(int index) const;
  // The symbol a dictionary row shows (empty for a meaning).
  QString rowSymbol(int index) const;

 Q_SIGNALS:
  void picked(const dict::Uuid& optionID);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The texts' tones, the divider and the symbols in the palette of the moment.
  void retint();
  void focusOption(int index);
  void pick(int index);

  std::vector<lookup::LinkOption> options_;
  std::vector<LinkPickerRow*> rows_;
  QLabel* title_ = nullptr;
  QFrame* divider_ = nullptr;
  bool keyboard_ = false;
  int focused_ = -1;

  friend class LinkPickerRow;
};

}  // namespace tarnwick::ui::chrome
