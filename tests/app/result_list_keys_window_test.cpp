// The result list by keyboard alone, over the shared library's "house" (dictd WordNet and GCIDE,
// the WordNet DSL): Tab from the search field reaches the list, Up and Down walk its rows across
// the dictionaries' sections and show each article, Left and Right close and open a section,
// Return opens the article for reading,
// Shift+Tab goes back; the focused list's row and a focused button carry a visible ring (light,
// dark, right to left). Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "qt_test_support.h"
#include "reader_library.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/result_list.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;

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
    // The selected row is filled with the accent: its ring is in the selected text's colour.
    EXPECT_TRUE(ringInside(*list.viewport(), list.visualItemRect(list.currentItem()),
                           list.palette().color(QPalette::HighlightedText)))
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
    EXPECT_TRUE(ringInside(*button, button->rect(), button->palette().color(QPalette::Highlight)))
        << button->objectName().toStdString();
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-results-keys-button-%1").arg(QLatin1String(look.name)));
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
