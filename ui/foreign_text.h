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

class QMessageBox;
class QWidget;

namespace tarnwick::ui {

// A plain label for foreign text that never asks for more width than its layout gives it: the
// text is elided to the label's width, and while it is cut the tooltip holds the whole text.
// Its size hint is the whole text's, its minimum width small. It stands at the start of the
// interface's direction (right in Hebrew), whatever the direction of the text it holds.
class FittedForeignLabel final : public QLabel {
 public:
  explicit FittedForeignLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  void alignToDirection();

  QString full_;
  Qt::TextElideMode mode_;
};

// Shows `text` in `label` as plain text, whatever it holds.
void setForeignText(QLabel& label, const QString& text);

// A new label showing `text` as plain text.
QLabel* foreignLabel(const QString& text, QWidget* parent);

// Shows `text` elided to `width` pixels (in the label's font) as plain text, isolated, so the
// ellipsis stands at the text's own end in either direction; the tooltip holds the whole text.
void setElidedForeignText(QLabel& label, const QString& text, Qt::TextElideMode mode, int width);

// `text` between first-strong isolates (U+2068 … U+2069); empty for an empty text. The second form
// is for an argument of an interface text (UTF-8): every foreign text put into our own sentence
// goes through it, so a U+202E in a title cannot turn our words around.
QString isolated(const QString& text);
std::string isolated(const std::string& text);

// `text` with every character that would change how the text around it is laid out made
// visible: control characters (a line feed in a file name) as their Control Pictures symbol
// (U+2400 …), line and paragraph separators and the bidirectional controls (U+202E turning the
// rest of a line around) as U+FFFD. For a file name or an engine's line put into a one-line
// label, a sentence of ours or a tooltip; isolate it too where it stands inside other text.
QString visibleForeignText(const QString& text);

// `text` for a button's or an action's text: every "&" doubled.
QString foreignButtonText(const QString& text);

// A tooltip that shows `text` exactly and is never read as anything but our own markup around
// escaped text; empty for an empty text (no tooltip).
QString foreignToolTip(const QString& text);

// The message box's text as plain text and its informative text (none when empty) escaped, both
// shown exactly; the informative text wraps at the box's width.
void setForeignMessage(QMessageBox& box, const QString& text, const QString& informative = {});

}  // namespace tarnwick::ui
