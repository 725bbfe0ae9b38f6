// The wizard at a first start: offered only over an empty library, and never over a word the
// command line asked for (`tarnwick --data DIR WORD`), which the reader window shows instead.
// The keyboard: Return presses "Start setup"; once the wizard closes the search field has the
// focus, so typed letters look words up. Reopened from Help while standing below the screen, it
// opens inside the screen's available area.
#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QStringList>

#include <cstddef>

#include "app/setup_host.h"
#include "reader_library.h"
#include "ui/reader/search_field.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

class SetupLaunchTest : public ReaderLibraryTest {};

TEST_F(SetupLaunchTest, TheWizardIsOfferedOnlyOverAnEmptyLibraryAndNeverOverAWord) {
  struct Case {
    const char* name;
    bool library;  // the profile holds the Debian dictionaries (a library made by dictprobe)
    const char* word;
    bool wizard;
  };
  const Case cases[] = {{"word-over-library", true, "house", false},
                        {"library", true, "", false},
                        {"word-over-empty", false, "house", false},
                        {"empty", false, "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir_.path() / c.name;
    if (c.library) {
      fs::copy(data_, data, fs::copy_options::recursive);
    } else {
      fs::create_directories(data);
    }
    auto delegate = startApp(data, false, std::nullopt, {}, QString::fromUtf8(c.word));
    SetupHost& setup = delegate->setup();
    ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().isActive() && setup.launchOfferSettled(); }));
    if (c.wizard) {
      ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
      EXPECT_EQ(setup.controller().step.get(), setup::SetupStep::welcome);
    } else {
      QCoreApplication::processEvents();
      EXPECT_EQ(setup.window(), nullptr);
      EXPECT_EQ(setup.controller().step.get(), std::nullopt);
    }
    if (c.library && *c.word) {
      auto* view = rootView(*delegate);
      ASSERT_NE(view, nullptr);
      ASSERT_TRUE(showsResultsFor(*view, c.word));
      EXPECT_EQ(setup.window(), nullptr);
      tarnwick::testing::saveScreenshot(delegate->readerWindow(), "setup-launch-word-over-library");
    }
    quit(delegate);
  }
}

TEST_F(SetupLaunchTest, ReturnStartsSetupAndClosingItGivesTheSearchFieldTheKeyboard) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  // As at a first start, where the wizard opens before anything in the reader had the focus.
  view->searchField()->clearFocus();
  ASSERT_NE(delegate->readerWindow().focusWidget(), view->searchField());
  SetupHost& setup = delegate->setup();
  setup.menuAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
  ui::setup::SetupWindow* window = setup.window();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
  ASSERT_EQ(setup.controller().step.get(), setup::SetupStep::welcome);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return setup.controller().step.get() == setup::SetupStep::language; }));

  window->close();
  ASSERT_TRUE(waitFor([&] { return setup.window() == nullptr; }));
  ASSERT_TRUE(waitFor([&] { return delegate->readerWindow().focusWidget() == view->searchField(); }));
  // The window manager activates the reader (without one on the display the test does).
  QApplication::setActiveWindow(&delegate->readerWindow());
  ASSERT_TRUE(waitFor([&] { return view->searchField()->hasFocus(); }));
  QTest::keyClicks(QApplication::focusWidget(), "tr");
  EXPECT_EQ(view->searchField()->text(), "tr");

  // Reopened from Help, having been left below the screen.
  setup.menuAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
  const QRect area = setup.window()->screen()->availableGeometry();
  setup.window()->move(area.left() + 40, area.bottom() - 100);
  setup.window()->hide();
  setup.menuAction()->trigger();
  ASSERT_TRUE(waitFor([&] { return setup.window()->isVisible() && area.contains(setup.window()->frameGeometry()); }))
      << "frame " << QDebug::toString(setup.window()->frameGeometry()).toStdString() << " outside "
      << QDebug::toString(area).toStdString();
  quit(delegate);
}

// Reopened from Help in a run that never went through the wizard, over a library of several
// dictionaries: the local dictionaries' card counts them, not the nothing the wizard held when the
// run began. Light, dark and Hebrew.
TEST_F(SetupLaunchTest, TheReopenedWizardCountsTheLibraryItOpensOver) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    ASSERT_NE(rootView(*delegate), nullptr);
    applyTheme(*delegate, look);
    const std::size_t count = delegate->reader().availableDictionaryTitles().size();
    ASSERT_GT(count, 1u);
    SetupHost& setup = delegate->setup();
    setup.menuAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
    setup.window()->setReduceMotion(true);
    setup.controller().start();  // "Start setup": the steps' cards
    ASSERT_TRUE(waitFor([&] { return setup.window()->settledStep() == setup::SetupStep::language && !setup.window()->showsWelcome(); }));
    const QString name = QStringLiteral("host.setup.card.%1").arg(int(setup::SetupStep::local));
    const auto cardText = [&] {
      QStringList texts;
      if (auto* card = setup.window()->findChild<QWidget*>(name)) {
        for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
      }
      return texts.join(QLatin1Char('|'));
    };
    EXPECT_TRUE(waitFor([&] { return cardText().contains(QString::number(count)); })) << cardText().toStdString();
    tarnwick::testing::saveScreenshot(*setup.window(), QStringLiteral("setup-reopened-over-library-") + look.name);
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
