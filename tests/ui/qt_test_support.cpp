/*
 * Drives live widgets and article pages through Qt's event loop and measures what they show. Work
 * that finishes later, such as a tooltip, a script's result or a web page handing on the focus, is
 * awaited through waitFor, which keeps events running meanwhile. Colour checks build on luminance:
 * contrastRatio uses it for two colours, and focusMark for two grabs of one area, with and without
 * the focus. walkTabStops presses Tab and calls focusMark at each stop, which works because
 * focusMark gives the focus back before it returns.
 */
#include "qt_test_support.h"

#include <QApplication>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QRegion>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>
#include <QToolTip>
#include <QWebEngineScript>

#include "ui/article/html/article_web_page.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::testing {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QString saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TARNWICK_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  // What the event loop would do before painting: lay out what changed (a text set just now).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget.grab().save(path);
  return path;
}

std::unique_ptr<QTextLayout> laidOutParagraph(const QString& text, Qt::LayoutDirection direction, qreal width,
                                              const QFont& font) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  // createLine gives an invalid line once the text is used up, which ends the loop. Each line
  // needs its width before the next is created, since the width decides where the next one starts;
  // 1e6 stands for no limit.
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width > 0 ? width : 1e6);
  }
  layout->endLayout();
  return layout;
}

std::vector<qreal> cursorXs(const QTextLayout& layout) {
  std::vector<qreal> x;
  // cursorToX takes a position in the whole text, not in the line, so i serves for both calls.
  // There is one entry for each UTF-16 unit, and an empty text gives an empty list.
  for (int i = 0; i < layout.text().size(); ++i) x.push_back(layout.lineForTextPosition(i).cursorToX(i));
  return x;
}

namespace {
QString plainTextOf(const QString& markup) {
  QTextDocument document;
  document.setHtml(markup);
  return document.toPlainText();
}
}  // namespace

QString shownText(const QLabel& label) {
  const QString text = label.text();
  const bool markup = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  return markup ? plainTextOf(text) : text;
}

QString shownToolTip(const QString& tip) { return Qt::mightBeRichText(tip) ? plainTextOf(tip) : tip; }

QString withoutIsolates(QString text) { return text.remove(QChar(0x2068)).remove(QChar(0x2069)); }

QLabel* showToolTip(QWidget& widget) {
  const QPoint centre = widget.rect().center();
  QHelpEvent event(QEvent::ToolTip, centre, widget.mapToGlobal(centre));
  QCoreApplication::sendEvent(&widget, &event);
  QLabel* shown = nullptr;
  waitFor([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // Qt shows a tooltip in a top-level label of this object name. Comparing the text passes
      // over a tooltip still up from another widget.
      auto* label = qobject_cast<QLabel*>(top);
      if (label && label->objectName() == QStringLiteral("qtooltip_label") && label->isVisible() &&
          label->text() == widget.toolTip()) {
        shown = label;
      }
    }
    return shown != nullptr;
  });
  return shown;
}

QVariant evaluate(ui::HtmlArticleView& view, const QString& script) {
  // A flag of its own, because a script without a result hands back an invalid QVariant, which
  // looks the same as no answer yet.
  bool done = false;
  QVariant value;
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  waitFor([&] { return done; });
  return value;
}

bool coloursNear(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

namespace {
// Undoes the sRGB curve for each channel, then weighs the channels. The weights add up to 1, so
// black gives 0 and white 1, and contrastRatio of the two is 1.05 / 0.05 = 21.
double luminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

FocusMark focusMark(QWidget& target) {
  QWidget* window = target.window();
  // A widget that hands its focus to `target` (a search box round its line edit) may draw the mark.
  QWidget* shown = &target;
  // Climbs only while the parent names this very widget as its focus proxy, and stops at a window,
  // so the area stays within the one being grabbed.
  while (shown->parentWidget() != nullptr && !shown->isWindow() && shown->parentWidget()->focusProxy() == shown) {
    shown = shown->parentWidget();
  }
  const QRect area =
      QRect(shown->mapTo(window, QPoint(0, 0)), shown->size()).adjusted(-4, -4, 4, 4).intersected(window->rect());
  window->setAttribute(Qt::WA_KeyboardFocusChange);  // as Tab leaves it
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QImage focused = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  // The order matters: the first grab needs the focus still in place, the second needs the events
  // of its loss handled. Afterwards the focus returns with the Tab reason, so the widget is left
  // as a keyboard user would have it.
  target.clearFocus();
  QApplication::processEvents();
  const QImage plain = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  target.setFocus(Qt::TabFocusReason);
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  QApplication::processEvents();

  FocusMark mark;
  const QSize visible = target.visibleRegion().boundingRect().size();
  // A widget showing 200 by 28 pixels needs 2 * 28 = 56 mark pixels; one of 10 by 10 needs the
  // floor of 24. Only the visible part counts.
  mark.needed = std::max(24, 2 * std::min(visible.width(), visible.height()));
  // Grabs of different sizes can't be compared pixel by pixel; the counts stay 0, so shows() is
  // false.
  if (focused.size() != plain.size()) return mark;
  const int w = focused.width();
  const int h = focused.height();
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y * w + x); };
  // The 0.05 of the contrast formula is added here once, so that a ratio below is a plain
  // division.
  std::vector<double> lit(static_cast<std::size_t>(w * h));  // luminance + 0.05, with the focus
  std::vector<double> was(lit.size());                        // and without it
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      lit[at(x, y)] = luminance(focused.pixelColor(x, y)) + 0.05;
      was[at(x, y)] = luminance(plain.pixelColor(x, y)) + 0.05;
    }
  }
  const auto ratio = [](double a, double b) { return a > b ? a / b : b / a; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double changed = ratio(lit[at(x, y)], was[at(x, y)]);
      // Changes weaker than 1.2:1 are left out of this count.
      if (changed >= 1.2) ++mark.changedPixels;
      if (changed < 3) continue;
      // Against what is around it: the pixels near it that the focus left as they were.
      double around = 21;
      for (int ny = std::max(0, y - 3); ny <= std::min(h - 1, y + 3); ++ny) {
        for (int nx = std::max(0, x - 3); nx <= std::min(w - 1, x + 3); ++nx) {
          // Neighbours that changed themselves belong to the mark, not its surroundings. A dark
          // pixel turned white changes by 1.05 / 0.05 = 21, but beside an unchanged white one its
          // ratio is 1, so it is no mark pixel. With no unchanged neighbour, as deep inside a
          // thick mark, around stays 21 and the pixel counts.
          if (ratio(lit[at(nx, ny)], was[at(nx, ny)]) >= 1.1) continue;
          around = std::min(around, ratio(lit[at(x, y)], was[at(nx, ny)]));
        }
      }
      // Taken before the 3:1 test, so it also tells how far a failing pixel fell short.
      mark.weakest = std::min(mark.weakest, around);
      if (around >= 3) ++mark.markPixels;
    }
  }
  if (!mark.shows() && qEnvironmentVariableIsSet("TARNWICK_FOCUS_PICTURES")) {
    const QString name = QStringLiteral(TARNWICK_SCREENSHOT_DIR "/focus-") + target.metaObject()->className() +
                         QLatin1Char('-') + target.objectName();
    focused.save(name + QStringLiteral("-focused.png"));
    plain.save(name + QStringLiteral("-plain.png"));
  }
  return mark;
}

std::vector<TabStop> walkTabStops(QWidget& window, int presses) {
  const auto stopAt = [](QWidget& focus) {
    return TabStop{QString::fromLatin1(focus.metaObject()->className()) + QLatin1Char(' ') + focus.objectName(),
                   focusMark(focus)};
  };
  std::vector<TabStop> stops;
  QWidget* first = QApplication::focusWidget();
  if (first != nullptr && first->window() == &window) {
    stops.push_back(stopAt(*first));
  }
  for (int i = 0; i < presses; ++i) {
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from ? from : &window, Qt::Key_Tab);
    QApplication::processEvents();
    // A web page takes the key in its own process and hands the focus on (or moves it to its next
    // link) a moment later: wait for the focus to leave, a stop inside the page when it does not.
    if (from != nullptr && from == QApplication::focusWidget() && from->inherits("QQuickWidget")) {
      waitFor([&] { return QApplication::focusWidget() != from; }, std::chrono::seconds(1));
    }
    QWidget* focus = QApplication::focusWidget();
    // Ends the walk when the focus is lost, leaves the window or is back at the start, which is
    // thus not listed twice.
    if (focus == nullptr || focus == first || focus->window() != &window) break;
    // With no focus at the beginning, the first stop reached becomes the one that closes the
    // round.
    if (first == nullptr) first = focus;
    stops.push_back(stopAt(*focus));
  }
  return stops;
}

}  // namespace tarnwick::testing

// Stands outside the namespace because GoogleTest finds PrintTo by argument-dependent lookup,
// which searches the namespace of QString, the global one.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
