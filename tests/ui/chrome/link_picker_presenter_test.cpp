// The link menu presenter: the hover popover opens after the rest delay without taking the
// pointer, closes after leave–return–leave, closes on Escape (consumed); Alt+click pins it, and
// the one table of pin and force-menu; the click popover is a popup that reports a dismissal by a
// click outside, and a pick closes it without one; the popover stays inside the screen, above the
// link or shortened to scroll where there is no room below it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "chrome_test_support.h"
#include "qt_test_support.h"
#include "ui/chrome/link_picker_presenter.h"
#include "ui/chrome/link_picker_view.h"

namespace tarnwick::ui::chrome {
namespace {

using testing::waitFor;
using Action = LinkPickerPresenter::ClickAction;

lookup::LinkDisambiguation menuFor(const std::string& word) {
  lookup::LinkDisambiguation menu;
  menu.kind = lookup::LinkDisambiguation::Dictionaries{};
  menu.id = dict::Uuid::random();
  menu.word = word;
  menu.options.push_back(lookup::LinkOption{dict::Uuid::random(), 0, word, "GNU Collaborative International Dictionary of English", std::nullopt, std::nullopt});
  menu.options.push_back(lookup::LinkOption{dict::Uuid::random(), 1, word, "WordNet (r) 3.0", std::nullopt, std::nullopt});
  return menu;
}

struct LinkPickerTest : ::testing::Test {
  QWidget window;
  LinkPickerPresenter presenter{&window};
  std::vector<std::pair<std::string, dict::Uuid>> picks;
  int lookups = 0;

  LinkPickerPresenter::Lookup lookup = [this](const std::string& word, auto done) {
    ++lookups;
    // Answered later on the UI thread, as the view model does.
    QTimer::singleShot(0, &window, [word, done] { done(menuFor(word)); });
  };
  LinkPickerPresenter::Pick pick = [this](const lookup::LinkDisambiguation& menu, const dict::Uuid& id) {
    picks.emplace_back(menu.word, id);
  };

  void SetUp() override {
    testing::useLook(false);
    window.resize(600, 400);
    window.move(100, 100);
    new QLabel(QStringLiteral("see also: cat, dog"), &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QPoint onWord() const { return window.mapToGlobal(QPoint(50, 20)); }
  QPoint farAway() const { return window.mapToGlobal(QPoint(580, 380)); }
  void rest(const char* word) { presenter.hover(std::string(word), onWord(), "en", lookup, pick); }
  void leave() { presenter.hover(std::nullopt, farAway(), "en", lookup, pick); }
  bool hoverShown() {
    return waitFor([&] { return presenter.isHoverPopover() && presenter.popover()->isVisible(); });
  }
};

TEST_F(LinkPickerTest, LeaveReturnLeaveClosesTheHoverPopover) {
  rest("cat");
  ASSERT_TRUE(hoverShown());
  // The hover popover takes neither the pointer nor the keyboard.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(window.isActiveWindow());
  leave();
  rest("cat");  // back within the exit delay: stays
  EXPECT_EQ(presenter.hoverState(), LinkPickerPresenter::HoverState::visible);
  leave();
  // Before the fix a cancelled exit delay blocked every later one and the popover stayed for good.
  EXPECT_TRUE(waitFor([&] { return presenter.popover() == nullptr; }, std::chrono::seconds(5)));
  EXPECT_EQ(presenter.hoverState(), LinkPickerPresenter::HoverState::idle);
}

TEST_F(LinkPickerTest, AShortRestShowsNothingAndEscapeClosesAndIsConsumed) {
  rest("dog");
  leave();
  EXPECT_EQ(presenter.hoverState(), LinkPickerPresenter::HoverState::idle);
  EXPECT_EQ(lookups, 0);
  rest("cat");
  ASSERT_TRUE(hoverShown());
  bool reached = false;
  struct Spy : QObject {
    bool* reached;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) *reached = true;
      return false;
    }
  } spy;
  spy.reached = &reached;
  window.installEventFilter(&spy);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(presenter.popover(), nullptr);
  EXPECT_FALSE(reached);
  window.removeEventFilter(&spy);
}

TEST_F(LinkPickerTest, PinAndForceMenuInOneTable) {
  EXPECT_EQ(presenter.decideClick("cat", false), Action::follow);
  EXPECT_EQ(presenter.decideClick("cat", true), Action::forceMenu);
  rest("cat");
  ASSERT_TRUE(hoverShown());
  EXPECT_EQ(presenter.decideClick("dog", true), Action::forceMenu);
  EXPECT_EQ(presenter.decideClick("cat", false), Action::follow);
  EXPECT_EQ(presenter.handleClick("cat", true), Action::pin);
  EXPECT_TRUE(presenter.isPinned());
  leave();  // a pinned popover ignores the pointer
  ASSERT_NE(presenter.popover(), nullptr);
  // Picking an option calls the pick and closes, without a dismissal.
  int dismissed = 0;
  presenter.onDismiss = [&] { ++dismissed; };
  auto* options = presenter.popover()->findChild<LinkPickerView*>();
  ASSERT_NE(options, nullptr);
  ASSERT_EQ(options->optionCount(), 2);
  EXPECT_EQ(options->focusedOption(), -1) << "the hover popover takes no keys";
  QTest::mouseClick(options->row(1), Qt::LeftButton, {}, options->row(1)->rect().center());
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].first, "cat");
  EXPECT_EQ(presenter.popover(), nullptr);
  EXPECT_EQ(dismissed, 0);
  // The context menu's way to the menu, for desktops that take Alt+click.
  QMenu menu;
  std::string forced;
  LinkPickerPresenter::addChooseAmongDictionaries(menu, "and/or", "en", [&](const std::string& w) { forced = w; });
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Choose among dictionaries…"));
  menu.actions()[0]->trigger();
  EXPECT_EQ(forced, "and/or");
}

TEST_F(LinkPickerTest, AClickPopoverIsAPopupAndReportsItsDismissal) {
  int dismissed = 0;
  presenter.onDismiss = [&] { ++dismissed; };
  presenter.captureClick(onWord());
  presenter.show(menuFor("house"), "en", [](dict::Uuid) {});
  ASSERT_TRUE(waitFor([&] { return presenter.popover() && presenter.popover()->isVisible(); }));
  EXPECT_EQ(QApplication::activePopupWidget(), presenter.popover());
  // While a click popover is up, hovering links does nothing.
  rest("cat");
  EXPECT_EQ(presenter.hoverState(), LinkPickerPresenter::HoverState::idle);
  testing::saveLookScreenshots(*presenter.popover(), QStringLiteral("link-popover"), [&](bool rtl) {
    if (rtl) presenter.popover()->setLayoutDirection(Qt::RightToLeft);
    else presenter.popover()->setLayoutDirection(Qt::LeftToRight);
  });
  // A click outside closes it by itself.
  QTest::mouseClick(QApplication::activePopupWidget(), Qt::LeftButton, {}, QPoint(-40, -40));
  ASSERT_TRUE(waitFor([&] { return presenter.popover() == nullptr; }));
  EXPECT_EQ(dismissed, 1);
  // So does Escape; Return picks the first option, which has the focus when the popover opens.
  std::vector<dict::Uuid> picked;
  const auto menu = menuFor("house");
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    presenter.show(menu, "en", [&](dict::Uuid id) { picked.push_back(id); });
    ASSERT_TRUE(waitFor([&] { return presenter.popover() && presenter.popover()->isVisible(); }));
    auto* view = presenter.popover()->findChild<LinkPickerView*>();
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    EXPECT_EQ(view->focusedOption(), 0);
    QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_TRUE(waitFor([&] { return presenter.popover() == nullptr; }));
  }
  EXPECT_EQ(dismissed, 2) << "Escape dismisses; a pick does not";
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], menu.options[0].id);
}

// A menu of `count` dictionaries for `word` (a tall menu: some 60 px a row).
lookup::LinkDisambiguation manyDictionaries(const std::string& word, int count) {
  lookup::LinkDisambiguation menu = menuFor(word);
  menu.options.clear();
  for (int i = 0; i < count; ++i) {
    menu.options.push_back(lookup::LinkOption{dict::Uuid::random(), i, word, "Dictionary number " + std::to_string(i),
                                              std::nullopt, std::nullopt});
  }
  return menu;
}

// The popover stays inside the screen's available area wherever the link stands: below it when
// there is room, above it when there is room only there, and shortened to the larger room, its
// list scrolling, when there is room on neither side (the menu taller than the half of the screen
// the link leaves on either side). Both the hover and the click popover.
TEST_F(LinkPickerTest, ThePopoverStaysInsideTheScreenBelowAboveOrShortened) {
  enum class Side { below, above, shortened };
  struct Case {
    const char* name;
    double at;  // where the link stands, as a part of the area's height from its top
    int options;
    Side side;
  };
  const Case cases[] = {
      {"a short menu near the top", 0.1, 3, Side::below},
      {"a short menu near the bottom", 0.9, 3, Side::above},
      {"a tall menu near the bottom", 0.75, 9, Side::above},
      {"a menu taller than either side, link in the middle", 0.5, 24, Side::shortened},
      {"a menu taller than either side, link near the bottom", 0.8, 24, Side::shortened},
  };
  const QRect area = window.screen()->availableGeometry();
  window.setGeometry(area.adjusted(0, 40, 0, -40));  // the link anywhere on the screen
  ASSERT_TRUE(waitFor([&] { return window.geometry() == area.adjusted(0, 40, 0, -40); }));
  for (const Case& c : cases) {
    for (const bool hover : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (hover ? " (hover)" : " (click)"));
      const QPoint link(area.left() + 40, area.top() + static_cast<int>(area.height() * c.at));
      const auto menu = manyDictionaries("all", c.options);
      presenter.close();
      if (hover) {
        presenter.hover(std::string("all"), link, "en", [&](const std::string&, auto done) { done(menu); }, pick);
        ASSERT_TRUE(hoverShown());
      } else {
        presenter.captureClick(link);
        presenter.show(menu, "en", [](dict::Uuid) {});
        ASSERT_TRUE(waitFor([&] { return presenter.popover() && presenter.popover()->isVisible(); }));
      }
      QWidget* popover = presenter.popover();
      const QRect frame = popover->frameGeometry();
      EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      auto* scroll = popover->findChild<QScrollArea*>();
      switch (c.side) {
        case Side::below:
          EXPECT_GT(frame.top(), link.y());
          EXPECT_EQ(scroll, nullptr);
          break;
        case Side::above:
          EXPECT_LT(frame.bottom(), link.y());
          EXPECT_EQ(scroll, nullptr);
          break;
        case Side::shortened: {
          EXPECT_TRUE(frame.top() > link.y() || frame.bottom() < link.y()) << "the link stays uncovered";
          ASSERT_NE(scroll, nullptr) << "the list scrolls";
          // Every option can be brought into sight.
          auto* view = popover->findChild<LinkPickerView*>();
          ASSERT_NE(view, nullptr);
          QWidget* last = view->row(view->optionCount() - 1);
          scroll->ensureWidgetVisible(last, 0, 0);
          const QRect lastShown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
          EXPECT_TRUE(scroll->viewport()->rect().contains(lastShown));
          break;
        }
      }
      if (c.side == Side::shortened && !hover) {
        testing::saveLookScreenshots(*popover, QStringLiteral("link-popover-shortened"), [&](bool rtl) {
          popover->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        });
      }
    }
  }
  presenter.close();
}

}  // namespace
}  // namespace tarnwick::ui::chrome
