// The result list by keyboard alone, over the shared library's "house" (dictd WordNet and GCIDE,
// the WordNet DSL): Tab from the search field reaches the list, Up and Down walk its rows across
// the dictionaries' sections and show each article, Left and Right close and open a section,
// Return opens the article for reading,
// Shift+Tab goes back; the focused list's row and a focused button carry a visible ring (light,
// dark, right to left). The selected row's fill, as the screen shows it, stays on a click into the
// empty room under the rows and leaves a row the keyboard moved away from. Screenshots go to
// <build>/screenshots. Every Tab stop of the window is a control that shows its focus.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QTextEdit>
#include <QLineEdit>
#include <QColor>
#include <QImage>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qt_test_support.h"
#include "reader_library.h"
#include "ui/focus_ring.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/result_list.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;

// The region of the first paint of a widget from now on.
class PaintedRegion final : public QObject {
 public:
  explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      region = static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
  std::string describe() const {
    std::string out;
    for (const QRect& r : region) out += fmt::format("[{},{} {}x{}]", r.x(), r.y(), r.width(), r.height());
    return out;
  }
  bool painted = false;
  QRegion region;  // of the first paint
};

class ResultListKeysTest : public ReaderLibraryTest {
 protected:
  // A ring of `colour` is drawn just inside the top and the bottom edge of `area` of `widget`:
  // half-way across, the first and last few pixel rows hold that colour (the text sits between).
  static bool ringInside(QWidget& widget, const QRect& area, const QColor& colour) {
    const QImage image = widget.grab(area.intersected(widget.rect())).toImage();
    const auto near = [&](int y) {
      const QColor c = image.pixelColor(image.width() / 2, y);
      return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                 std::abs(c.blue() - colour.blue()) < 60;
    };
    bool top = false;
    bool bottom = false;
    for (int y = 0; y < 6 && y < image.height(); ++y) {
      top = top || near(y);
      bottom = bottom || near(image.height() - 1 - y);
    }
    return top && bottom;
  }

  static std::optional<std::string> selectedID(ui::ReaderRootView& view) {
    const auto id = view.viewModel()->published().selectedEntryID.get();
    return id ? std::optional<std::string>(id->toString()) : std::nullopt;
  }

  // The selected row is the current one and its article is on show.
  static bool showsCurrentRow(ui::ReaderRootView& view) {
    return waitFor([&] {
      QTreeWidgetItem* current = view.resultList()->currentItem();
      const auto selected = view.viewModel()->published().selectedEntryValue.get();
      return current && current->parent() && current->isSelected() && selected &&
             view.articlePane()->shownEntry() == selected;
    });
  }

  // What the screen shows of `widget`: the X server's pixels, not a fresh paint, so a part the
  // widget failed to paint again shows as it was left.
  static QImage onScreen(QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height()).toImage();
  }

  // How many pixels of the band of rows `row` spans (the whole width: the indentation too) hold
  // the selection's fill.
  static int filledPixels(const QImage& image, const QRect& row, const QColor& fill) {
    int filled = 0;
    for (int y = std::max(0, row.top()); y <= row.bottom() && y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) filled += testing::coloursNear(image.pixelColor(x, y), fill, 10) ? 1 : 0;
    }
    return filled;
  }
};

TEST_F(ResultListKeysTest, TheResultListIsWalkedByKeyboardFromTheSearchField) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    ui::ResultList& list = *view->resultList();
    ASSERT_GE(list.topLevelItemCount(), 2) << "rows of several dictionaries";
    view->searchField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return view->searchField()->hasFocus(); }));

    // Tab: the list comes next, its selected row current.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    ASSERT_TRUE(showsCurrentRow(*view));
    // The selected row is filled with the accent: its ring stands from the fill and the list.
    EXPECT_TRUE(ringInside(*list.viewport(), list.visualItemRect(list.currentItem()),
                           ui::focusRingOnAccent(list.palette())))
        << "the focus ring";
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-results-keys-list-%1").arg(QLatin1String(look.name)));

    // Down to the last row and Up to the first, across the sections: each step selects a row
    // (never a section header) and shows its article.
    std::set<std::string> visited{*selectedID(*view)};
    const int rows = list.rowCount();
    for (int step = 1; step < rows; ++step) {
      const auto before = selectedID(*view);
      QTest::keyClick(&list, Qt::Key_Down);
      ASSERT_TRUE(waitFor([&] { return selectedID(*view) != before; })) << "step " << step;
      ASSERT_TRUE(showsCurrentRow(*view)) << "step " << step;
      visited.insert(*selectedID(*view));
    }
    EXPECT_EQ(static_cast<int>(visited.size()), rows) << "every row once";
    QTest::keyClick(&list, Qt::Key_Down);  // past the last row: it stays
    EXPECT_TRUE(showsCurrentRow(*view));
    for (int step = 1; step < rows; ++step) QTest::keyClick(&list, Qt::Key_Up);
    ASSERT_TRUE(showsCurrentRow(*view));
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0)->child(0)) << "back at the first row";

    // Towards the line's start (Left, Right in Hebrew): to the section's header, the row staying
    // selected; again: the section closes, and Down passes over it to the next section's first
    // row. Towards the line's end on the header opens it again.
    const Qt::Key closing = look.language ? Qt::Key_Right : Qt::Key_Left;
    const Qt::Key opening = look.language ? Qt::Key_Left : Qt::Key_Right;
    QTreeWidgetItem* first = list.topLevelItem(0);
    const auto selected = selectedID(*view);
    QTest::keyClick(&list, closing);
    EXPECT_EQ(list.currentItem(), first);
    EXPECT_TRUE(first->child(0)->isSelected());
    EXPECT_EQ(selectedID(*view), selected);
    QTest::keyClick(&list, closing);
    EXPECT_FALSE(first->isExpanded());
    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_TRUE(showsCurrentRow(*view));
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1)->child(0));
    QTest::keyClick(&list, Qt::Key_Up);  // no row on show above it
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1)->child(0));
    list.selectionModel()->setCurrentIndex(list.model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(&list, opening);
    EXPECT_TRUE(first->isExpanded());
    QTest::keyClick(&list, Qt::Key_Down);  // from the header: its own first row
    ASSERT_TRUE(showsCurrentRow(*view));
    EXPECT_EQ(list.currentItem(), first->child(0));

    // Return opens the article: the keyboard is in it.
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus && view->articlePane()->articleView()->isAncestorOf(focus);
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

    // Back to the list by Tab from the field; Shift+Tab returns to the field.
    view->searchField()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }));
    QTest::keyClick(&list, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return view->searchField()->hasFocus(); }));

    // On from the list by Tab to the first button: it shows the ring too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }));
    QAbstractButton* button = nullptr;
    for (int presses = 0; presses < 10 && !button; ++presses) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    }
    ASSERT_NE(button, nullptr) << "a button after the list";
    EXPECT_TRUE(testing::focusMark(*button).shows()) << button->objectName().toStdString();
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-results-keys-button-%1").arg(QLatin1String(look.name)));
    quit(delegate);
  }
}

// The selected row keeps its fill: a click into the empty room under the rows changes nothing
// (the row, its fill and its article stay), and a row the keyboard left (Tab into the list, then
// Down) is painted again without it, in every look. The pixels are the screen's.
TEST_F(ResultListKeysTest, TheSelectedRowAloneCarriesTheFillOnScreen) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    ui::ResultList& list = *view->resultList();
    QWidget& rows = *list.viewport();
    const QColor fill = list.palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_TRUE(list.currentItem() && list.currentItem()->parent());
    const QRect shownRow = list.visualItemRect(list.currentItem());
    const int full = shownRow.width() * shownRow.height() / 2;  // a row's fill, less its text
    ASSERT_TRUE(waitFor([&] { return filledPixels(onScreen(rows), shownRow, fill) > full; }));

    // Tab into the list from the field, then Down: the fill moves to the next row and leaves none
    // behind.
    view->searchField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return view->searchField()->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }));
    ASSERT_TRUE(showsCurrentRow(*view));
    QTreeWidgetItem* first = list.currentItem();
    const QRect firstRow = list.visualItemRect(first);
    ASSERT_TRUE(waitFor([&] { return filledPixels(onScreen(rows), firstRow, fill) > full; }));
    PaintedRegion painted(rows);
    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return list.currentItem() != first; }));
    ASSERT_TRUE(showsCurrentRow(*view));
    const QRect band(0, firstRow.top(), rows.width(), firstRow.height());
    // The key's own paint (before the article that follows it moves anything) takes the fill off
    // the whole row left, its indentation too (on the right in right to left).
    ASSERT_TRUE(waitFor([&] { return painted.painted; }));
    EXPECT_TRUE(painted.region.contains(band))
        << "the row left is painted again across the pane: painted " << painted.describe() << " band " << band.x() << "," << band.y() << " " << band.width() << "x" << band.height();
    const QRect nextRow = list.visualItemRect(list.currentItem());
    EXPECT_TRUE(waitFor(
        [&] {
          const QImage shown = onScreen(rows);
          return filledPixels(shown, firstRow, fill) < 4 && filledPixels(shown, nextRow, fill) > full;
        },
        std::chrono::seconds(10)))
        << "first row " << filledPixels(onScreen(rows), firstRow, fill) << " filled pixels, next row "
        << filledPixels(onScreen(rows), nextRow, fill);
    onScreen(rows).save(QStringLiteral(TARNWICK_SCREENSHOT_DIR "/reader-results-tab-down-%1.png").arg(QLatin1String(look.name)));

    // A click under the last row: the row stays selected, filled, its article shown.
    QTreeWidgetItem* selected = list.currentItem();
    const auto id = selectedID(*view);
    const QRect selectedRow = list.visualItemRect(selected);
    QTreeWidgetItem* lastSection = list.topLevelItem(list.topLevelItemCount() - 1);
    QTreeWidgetItem* last = lastSection->isExpanded() && lastSection->childCount() > 0
                                ? lastSection->child(lastSection->childCount() - 1)
                                : lastSection;
    const int below = list.visualItemRect(last).bottom() + 24;
    ASSERT_LT(below, rows.height()) << "room under the rows";
    QTest::mouseClick(&rows, Qt::LeftButton, Qt::NoModifier, QPoint(rows.width() / 2, below));
    QApplication::processEvents();
    EXPECT_EQ(selectedID(*view), id);
    EXPECT_EQ(list.currentItem(), selected);
    EXPECT_TRUE(selected->isSelected());
    EXPECT_TRUE(showsCurrentRow(*view)) << "the article stays";
    EXPECT_TRUE(waitFor([&] { return filledPixels(onScreen(rows), selectedRow, fill) > full; }))
        << "the row keeps its fill";
    onScreen(rows).save(QStringLiteral(TARNWICK_SCREENSHOT_DIR "/reader-results-click-below-%1.png").arg(QLatin1String(look.name)));

    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-results-fill-%1").arg(QLatin1String(look.name)));
    quit(delegate);
  }
}

// Home, End, Page Up and Page Down land on rows, never on a section's header: each selects its
// row (its fill) and shows its article. A click on a section's title closes and opens the section,
// and the selected row keeps its selection and its article, the row's own section too. In every
// look, at the reader's default and its minimum size.
TEST_F(ResultListKeysTest, HomeEndPagesAndSectionTitlesKeepARowSelected) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    ui::ResultList& list = *view->resultList();
    ASSERT_GE(list.topLevelItemCount(), 2) << "rows of several dictionaries";
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      for (int j = 0; j < list.topLevelItem(i)->childCount(); ++j) rows.push_back(list.topLevelItem(i)->child(j));
    }
    const auto at = [&] { return std::find(rows.begin(), rows.end(), list.currentItem()) - rows.begin(); };
    const long last = static_cast<long>(rows.size()) - 1;
    ReaderWindow& window = delegate->readerWindow();
    for (const QSize size : {window.size(), window.minimumSize()}) {
      SCOPED_TRACE(fmt::format("{}x{}", size.width(), size.height()));
      window.resize(size);
      ASSERT_TRUE(waitFor([&] { return window.size() == size; }));
      list.setFocus(Qt::MouseFocusReason);
      ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }));
      struct Case {
        Qt::Key key;
        const char* name;
        std::function<bool(long)> lands;  // on the row at this position among all rows
      };
      const std::vector<Case> cases{
          {Qt::Key_End, "End", [&](long i) { return i == last; }},
          {Qt::Key_Home, "Home", [&](long i) { return i == 0; }},
          {Qt::Key_PageDown, "Page Down", [&](long i) { return i > 0; }},
          {Qt::Key_PageUp, "Page Up", [&](long i) { return i == 0; }},
          {Qt::Key_PageDown, "Page Down", [&](long i) { return i > 0; }},
          {Qt::Key_End, "End", [&](long i) { return i == last; }},
          {Qt::Key_PageUp, "Page Up", [&](long i) { return i < last; }},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&list, c.key);
        ASSERT_TRUE(showsCurrentRow(*view)) << "a row, selected, its article on show";
        EXPECT_TRUE(c.lands(at())) << "at row " << at() << " of " << rows.size();
      }

      // A click on the title of the selected row's section and of another: each closes, then opens.
      QTest::keyClick(&list, Qt::Key_Home);
      ASSERT_TRUE(showsCurrentRow(*view));
      QTreeWidgetItem* selected = list.currentItem();
      const auto id = selectedID(*view);
      for (int section : {0, 1}) {
        SCOPED_TRACE(fmt::format("section {}", section));
        QTreeWidgetItem* header = list.topLevelItem(section);
        for (const bool open : {false, true}) {
          QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(header).center());
          EXPECT_EQ(header->isExpanded(), open);
          EXPECT_TRUE(selected->isSelected()) << "the row keeps its selection";
          EXPECT_EQ(selectedID(*view), id);
          EXPECT_EQ(view->articlePane()->shownEntry(), view->viewModel()->published().selectedEntryValue.get());
        }
      }
      EXPECT_TRUE(showsCurrentRow(*view));
      saveScreenshot(window, QStringLiteral("reader-results-title-click-%1-%2x%3")
                                 .arg(QLatin1String(look.name))
                                 .arg(size.width())
                                 .arg(size.height()));
    }
    quit(delegate);
  }
}


// Every stop of the window's Tab chain, once round from the search field (with Back enabled, so
// the search pane's Back leads on to the controls bar), is a control that shows the keyboard's
// focus and takes keys: a button, the field, a list or the article; never a bare scroll area.
TEST_F(ResultListKeysTest, EveryTabStopShowsItsFocusAndTakesKeys) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  view->searchField()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(waitFor([&] { return view->searchField()->hasFocus(); }));
  const auto takesKeys = [](QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
           qobject_cast<QTextEdit*>(w) || (w && w->inherits("QWebEngineView"));
  };
  std::vector<std::string> stops;
  for (int presses = 0; presses < 40; ++presses) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    if (focus == view->searchField()) break;
    const std::string name = std::string(focus->metaObject()->className()) + " " + focus->objectName().toStdString() +
                             " in " + (focus->parentWidget() ? focus->parentWidget()->objectName().toStdString() : "");
    stops.push_back(name);
    EXPECT_TRUE(focus->isVisible()) << name;
    EXPECT_TRUE(takesKeys(focus)) << "a stop that shows no focus and takes no keys: " << name;
  }
  EXPECT_GE(stops.size(), 4u) << "round the window and back to the field";
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
