// Foreign text: the one way a widget shows text that came from outside the program — a
// dictionary's title, headword or link word, a group name (a backup may set it), a file name or
// path, a CSS selector, a backup's text — and any of our translated texts with such a word
// substituted in.
//
// Qt reads a label's or a tooltip's text as markup whenever `Qt::mightBeRichText` says it might be
// (a tag early in its first line is enough), and markup loads its pictures from the disk while it
// is laid out, on the UI thread: `<img src=FIFO>` in a title waits for a writer forever and
// `<img src=/dev/zero>` reads until memory runs out. These functions never let Qt guess:
//   - labels are set to plain text (elided text too), so every character shows as it stands;
//   - a tooltip, whose format Qt always guesses, is markup of our own around the escaped text,
//     which Qt always reads as markup and which shows exactly the text given, its line breaks and
//     runs of spaces included, laid out line by line like a plain tooltip;
//   - a message box shows its text plain and its informative text escaped the same way;
//   - a button's or an action's text has every "&" doubled, so Qt shows it instead of taking it as
//     the mark of a mnemonic (a group "R&D" would show as "RD" with a stray Alt+D);
//   - inside our own text, and wherever it is elided, the foreign text sits between Unicode
//     isolates (FSI … PDI): it keeps its own direction there, so in a right-to-left window an
//     English title keeps its punctuation and its ellipsis at its own end, and it leaves the order
//     of the text around it alone.
// A rich label of our own that holds a foreign word escapes it with QString::toHtmlEscaped before
// it is put into the markup.
//
// Every function runs on the UI thread, like the widgets it sets.
#pragma once

#include <QLabel>
#include <QString>
#include <Qt>

#include <string>

class QFontMetrics;
class QMessageBox;
class QWidget;

namespace tarnwick::ui {

// A plain label for foreign text that never asks for more width than its layout gives it: the
// text is shown as `visibleForeignText` shows it, elided to the label's width, and while it is cut
// the tooltip holds the whole text (above the label's own help, if it has one). Its size hint is
// the whole text's, its minimum width small, so that in a row beside other such labels each gives
// up width in turn, the widest first. It stands at the start of the interface's direction (right
// in Hebrew), whatever the direction of the text it holds.
class FittedForeignLabel final : public QLabel {
 public:
  explicit FittedForeignLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
  void setFullText(const QString& text);
  // Our own `sentence` (translated) holding the foreign text where `marker` stands: when the row
  // is short the foreign text is cut (in the label's elide mode) and our words stay whole.
  void setSentence(const QString& sentence, const QString& marker, const QString& foreign);
  // The tooltip shown whether or not the text is cut (our own text, shown exactly).
  void setHelp(const QString& help);
  const QString& fullText() const { return full_; }
  // The text shown whole, as the label would show it with room enough.
  QString wholeText() const;
  bool isCut() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  void alignToDirection();

  QString full_;
  QString before_;  // our words around the foreign text, in a sentence
  QString after_;
  QString help_;
  Qt::TextElideMode mode_;
};

// Shows `text` in `label` as plain text, whatever it holds.
void setForeignText(QLabel& label, const QString& text);

// A new label showing `text` as plain text.
QLabel* foreignLabel(const QString& text, QWidget* parent);

// Shows `text` elided to `width` pixels (in the label's font) as `visibleForeignText` shows it,
// so the ellipsis stands at the text's own end in either direction; the tooltip holds the whole
// text.
void setElidedForeignText(QLabel& label, const QString& text, Qt::TextElideMode mode, int width);

// `text` between first-strong isolates (U+2068 … U+2069); empty for an empty text. The second form
// is for an argument of an interface text (UTF-8).
QString isolated(const QString& text);
std::string isolated(const std::string& text);

// The one form in which a title or a name that came from outside the program is shown — a
// dictionary's title (a file name, or a name written inside the dictionary), a file name or path,
// a group's name — on its own or inside a sentence of ours, in a label, a tooltip, a question or
// a window title: every character that would change how the text around it is laid out made
// visible (text::visibleControl: a line feed as U+240A, a U+202E or another direction control as
// U+FFFD), and the whole between first-strong isolates, so that it keeps its own direction and
// leaves the order of the words around it alone. Empty for an empty text. The second form is for
// an argument of an interface text (UTF-8); the third elides the text to `width` pixels of
// `metrics` first (the ellipsis inside the isolates).
QString visibleForeignText(const QString& text);
std::string visibleForeignText(const std::string& text);
QString visibleForeignText(const QString& text, const QFontMetrics& metrics, Qt::TextElideMode mode, int width);

// A tooltip that holds `text` whole as `visibleForeignText` shows it.
QString foreignNameToolTip(const QString& text);

// `text` for a button's or an action's text: every "&" doubled.
QString foreignButtonText(const QString& text);

// A tooltip that shows `text` exactly and is never read as anything but our own markup around
// escaped text; empty for an empty text (no tooltip). Short lines stay whole; a text with a long
// line (a whole title) wraps at a readable width.
QString foreignToolTip(const QString& text);

// The message box's text as plain text and its informative text (none when empty) escaped, both
// shown exactly; the informative text wraps at the box's width.
void setForeignMessage(QMessageBox& box, const QString& text, const QString& informative = {});

}  // namespace tarnwick::ui
