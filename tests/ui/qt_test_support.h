// What the Qt tests share: condition waits, screenshots, what a label or a tooltip shows, and
// scripts run in an article page.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;

#include <QFont>
#include <QTextLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace tarnwick::ui {
class HtmlArticleView;
}

namespace tarnwick::testing {

// Processes events until `done()` is true or `limit` has passed; returns done(). Generous limits:
// a loaded two-core machine must pass.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Saves `widget.grab()` as <build>/screenshots/<name>.png and returns the file's path.
QString saveScreenshot(QWidget& widget, const QString& name);

// The text `label` shows: its text when Qt reads it as plain text, else the plain text of its
// markup (read without laying it out, so no picture it names is loaded here).
QString shownText(const QLabel& label);
// What a tooltip text shows: the text itself, or the plain text of its markup.
QString shownToolTip(const QString& tip);
// `text` without the isolates (U+2068, U+2069) that keep a foreign word's direction to itself;
// they show nothing.
QString withoutIsolates(QString text);

// `text` laid out as a paragraph of `direction` in `font`, its lines `width` pixels wide (one
// line when 0): where each character is drawn (QTextLine::cursorToX) and where the lines break.
std::unique_ptr<QTextLayout> laidOutParagraph(const QString& text, Qt::LayoutDirection direction, qreal width = 0,
                                              const QFont& font = QFont());
// Where the cursor before each character of `text` is drawn, on its line of `layout`.
std::vector<qreal> cursorXs(const QTextLayout& layout);

// Shows `widget`'s tooltip as the pointer resting on its centre would and returns the tooltip's
// label once it shows that tooltip (laid out, pictures loaded); null when none shows.
QLabel* showToolTip(QWidget& widget);
// Runs `script` in the application world of the view's page and waits for its result.
QVariant evaluate(ui::HtmlArticleView& view, const QString& script);
// Whether two painted colours are the same but for antialiasing and blending: each channel
// within `tolerance`.
bool coloursNear(const QColor& a, const QColor& b, int tolerance = 14);

// The contrast ratio of two colours as WCAG defines it (1 to 21), alpha ignored.
double contrastRatio(const QColor& a, const QColor& b);

// How `target`, which has the keyboard's focus (moved there by the keyboard), shows it: its place
// in the window (the place of the widget that hands its focus to it, when one does; 4 px round it
// included) drawn with the focus and, for a moment, without. A mark pixel changed with the focus by 3:1 or more and stands 3:1 or more from every pixel within 3 px
// that the focus left as it was (what is around it): a white edge on a white card counts nothing.
struct FocusMark {
  int markPixels = 0;     // pixels of the mark reaching 3:1 against what is around them
  int changedPixels = 0;  // pixels the focus changed at all
  int needed = 0;         // the least that makes a mark: two lines as long as the widget's shorter side
  double weakest = 21;    // of the pixels changed by 3:1, the lowest contrast against what is around
  bool shows() const { return markPixels >= needed; }
};
FocusMark focusMark(QWidget& target);

// Presses Tab from the window's focus until the focus comes back to where it began (or `presses`
// ran out) and measures each stop's mark; `stops` names each stop reached ("class name"), in order.
struct TabStop {
  QString name;
  FocusMark mark;
};
std::vector<TabStop> walkTabStops(QWidget& window, int presses);

}  // namespace tarnwick::testing

// GoogleTest prints a QString as its text (UTF-8), not as its bytes.
void PrintTo(const QString& text, std::ostream* out);
