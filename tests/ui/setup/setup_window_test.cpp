#include "ui/setup/setup_window.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/app_delegate.h"
#include "app/app_icon.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "app/setup_host.h"
#include "app_launch.h"
#include "files.h"
#include "indexes/sha256.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "setup/wordnet_download.h"
#include "shell/host_l10n.h"
#include "shell/host_language.h"
#include "temp_dir.h"
#include "tls_test_server.h"
#include "ui/library/pane_texts.h"
#include "ui/qt_executor.h"
#include "ui/reader/reader_button_style.h"
#include "ui/reduce_motion.h"
#include "ui/setup/scatter.h"
#include "ui/setup/step_fold.h"
#include "wordnet_sample.h"

namespace tarnwick::ui::setup {
namespace {

namespace fs = std::filesystem;
using tarnwick::setup::DownloadState;
using tarnwick::setup::SetupStep;

QPushButton* button(QWidget& window, const QString& name) {
  QPushButton* found = nullptr;
  tarnwick::testing::waitFor([&] {
    found = window.findChild<QPushButton*>(name);
    return found && found->isVisible();
  });
  return found;
}

bool click(QWidget& window, const QString& name) {
  QPushButton* target = button(window, name);
  if (!target) return false;
  QTest::mouseClick(target, Qt::LeftButton);
  return true;
}

bool showsText(QWidget& window, const QString& text) {
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisible() && label->text() == text) return true;
  return false;
}

// A fetch the test ends by hand.
struct ManualFetch {
  std::mutex mutex;
  std::condition_variable changed;
  int released = 0;
  int started = 0;
  bool succeed = false;
  fs::path file;
  tarnwick::setup::HostSetupController::Fetch function() {
    return [this](std::stop_token stop) {
      std::unique_lock lock(mutex);
      const int mine = ++started;
      changed.wait(lock, [&] { return released >= mine || stop.stop_requested(); });
      if (!succeed || stop.stop_requested()) throw std::runtime_error("offline");
      return tarnwick::setup::SetupDownload{file, [] {}};
    };
  }
  void release(bool success) {
    std::lock_guard lock(mutex);
    succeed = success;
    ++released;
    changed.notify_all();
  }
};

class SetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = settings::SettingsStore::open("standard", dir / "settings");
    shell::HostL10n::useSettings(store);
    language = std::make_unique<shell::HostLanguageController>(store);
    language->select(shell::HostLanguage::english);
  }
  void TearDown() override {
    language->select(shell::HostLanguage::english);
    QApplication::setPalette(app::lightPalette());
  }

  std::unique_ptr<SetupWindow> makeWindow(tarnwick::setup::HostSetupController& controller, SetupWindow::Seams seams = {}) {
    seams.version = "0.0.1";
    seams.build = "2";
    if (auto artwork = app::HostIcon::visibleArtwork(app::HostIcon::appArtwork())) seams.artwork = QPixmap::fromImage(*artwork);
    auto window = std::make_unique<SetupWindow>(controller, *language, std::move(seams));
    window->setReduceMotion(true);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  tarnwick::testing::TempDir dir;
  std::shared_ptr<settings::SettingsStore> store;
  std::unique_ptr<shell::HostLanguageController> language;
  QtUiExecutor executor;
  runtime::TaskPool pool{2};
};

TEST_F(SetupWindowTest, WalksEveryStepForwardAndBackInLightDarkAndRightToLeft) {
  struct Look {
    const char* name;
    bool dark;
    shell::HostLanguage language;
  };
  const Look looks[] = {{"light", false, shell::HostLanguage::english},
                        {"dark", true, shell::HostLanguage::english},
                        {"rtl", false, shell::HostLanguage::hebrew}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.dark ? app::darkPalette() : app::lightPalette());
    language->select(look.language);
    ManualFetch fetch;
    fetch.file = dir / "english-wordnet-2025.xml.gz";
    tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
    std::vector<fs::path> imported;
    SetupWindow::Seams seams;
    seams.dictionaryTitles = [] { return std::vector<std::string>{"WordNet", "WordNet", "GCIDE"}; };
    seams.importPane = [&](QWidget* parent, const fs::path& file) {
      imported.push_back(file);
      auto* pane = new QLabel(QString::fromStdString(file.filename().string()), parent);
      pane->setObjectName("test.import-pane");
      return pane;
    };
    auto window = makeWindow(controller, seams);
    const QString look_ = look.name;
    auto shot = [&](const QString& page) { tarnwick::testing::saveScreenshot(*window, "setup-" + page + "-" + look_); };

    // Shown while not running: the greeting.
    ASSERT_EQ(controller.step.get(), SetupStep::welcome);
    EXPECT_EQ(window->layoutDirection(), look.language == shell::HostLanguage::hebrew ? Qt::RightToLeft : Qt::LeftToRight);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->showsWelcome() && window->settledStep() == SetupStep::welcome; }));
    shot("welcome-p0");
    window->setScatterProgress(0.5);
    shot("welcome-p05");
    window->setScatterProgress(0);

    ASSERT_TRUE(click(*window, "host.setup.start"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language; }));
    EXPECT_TRUE(controller.completed.get().count(SetupStep::welcome));
    EXPECT_EQ(window->findChild<QPushButton*>("host.setup.skip-step"), nullptr);  // the language page has no skip
    shot("language");
    {
      // The WordNet card ahead, folded: "Optional" once, its badge, not again in the line under it.
      const QString optional = QString::fromStdString(
          shell::HostL10n::renderModule("setup", "Optional", {}, std::string(shell::rawValue(look.language))));
      auto* card = window->findChild<QWidget*>(QString("host.setup.card.%1").arg(int(SetupStep::wordNet)));
      ASSERT_NE(card, nullptr);
      int saying = 0;
      for (QLabel* label : card->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(optional, Qt::CaseInsensitive)) ++saying;
      }
      EXPECT_EQ(saying, 1) << "labels saying " << optional.toStdString();
    }

    ASSERT_TRUE(click(*window, "host.setup.continue.language"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
    ASSERT_NE(button(*window, "host.setup.download"), nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("host.setup.download-failed"), nullptr);
    shot("wordnet-idle");
    EXPECT_EQ(window->findChild<QPushButton*>("host.setup.edit.2"), nullptr);  // local not yet reached

    ASSERT_TRUE(click(*window, "host.setup.download"));
    ASSERT_NE(button(*window, "host.setup.cancel-download"), nullptr);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
    shot("wordnet-downloading");
    fetch.release(false);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] {
      return window->findChild<QLabel*>("host.setup.download-failed") != nullptr && window->settledStep() == SetupStep::wordNet;
    }));
    shot("wordnet-failed");
    ASSERT_TRUE(click(*window, "host.setup.download"));
    fetch.release(true);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] {
      return window->findChild<QLabel*>("test.import-pane") != nullptr && window->settledStep() == SetupStep::wordNet;
    }));
    EXPECT_EQ(imported.back(), fetch.file);
    shot("wordnet-downloaded");

    ASSERT_TRUE(click(*window, "host.setup.continue"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::local; }));
    shot("local");
    ASSERT_TRUE(click(*window, "host.setup.skip-step"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::ready; }));
    EXPECT_TRUE(tarnwick::testing::waitFor(  // equal titles each get a row
        [&] { return window->findChildren<QLabel*>("host.setup.ready.title").size() == 3; }));
    shot("ready");

    // Back through the cards' Edit buttons: the WordNet card still shows its download.
    ASSERT_TRUE(click(*window, "host.setup.edit.3"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->findChild<QLabel*>("test.import-pane") != nullptr; }));
    ASSERT_TRUE(click(*window, "host.setup.edit.2"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::local; }));
    ASSERT_TRUE(click(*window, "host.setup.edit.1"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language; }));
    ASSERT_TRUE(click(*window, "host.setup.continue.language"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
    // The ready card was reached but neither completed nor skipped: no Edit button.
    EXPECT_EQ(window->findChild<QPushButton*>("host.setup.edit.4"), nullptr);
    ASSERT_TRUE(click(*window, "host.setup.continue"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::local; }));
    ASSERT_TRUE(click(*window, "host.setup.continue"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::ready; }));

    // The last button finishes the wizard and closes the window.
    ASSERT_TRUE(click(*window, "host.setup.start-using"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(controller.step.get(), std::nullopt);
    EXPECT_EQ(store->boolean("host.setup.dismissed.v1"), true);
    store->remove("host.setup.dismissed.v1");
  }
}

// Return pressed on from the greeting starts setup and continues past the language; on the
// WordNet step it starts nothing: the download waits for its button, and no fetch is made.
TEST_F(SetupWindowTest, ReturnNeverStartsTheWordNetDownload) {
  std::atomic<int> fetches = 0;
  tarnwick::setup::HostSetupController controller(
      store,
      [&](std::stop_token) -> tarnwick::setup::SetupDownload {
        ++fetches;
        throw std::runtime_error("offline");
      },
      executor, pool);
  auto window = makeWindow(controller);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->showsWelcome() && window->settledStep() == SetupStep::welcome; }));
  const auto pressReturn = [&] {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window.get(), Qt::Key_Return);
  };
  pressReturn();
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language; }));
  pressReturn();
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
  QPushButton* download = button(*window, "host.setup.download");
  ASSERT_NE(download, nullptr);
  EXPECT_FALSE(download->isDefault());
  for (int press = 0; press < 3; ++press) {
    pressReturn();
    EXPECT_EQ(controller.downloadState.get().kind, DownloadState::Kind::idle) << "press " << press;
    EXPECT_EQ(window->settledStep(), SetupStep::wordNet);
  }
  // The keyboard still reaches the download when the user chooses it: Tab to the button, Space.
  download->setFocus(Qt::TabFocusReason);
  QTest::keyClick(download, Qt::Key_Space);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return fetches.load() == 1; }));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    return window->findChild<QLabel*>("host.setup.download-failed") != nullptr && window->settledStep() == SetupStep::wordNet;
  }));
  tarnwick::testing::saveScreenshot(*window, "setup-wordnet-after-return");
}

// The keyboard after a failed download: the page that said why is made anew, and the keyboard
// stays on the step (on its download button): Shift+Tab then Space reaches the step's other
// button, never the wizard's closing "Finish later"; the window stays open. The link-style
// buttons (the greeting's "Skip setup", "Finish later") show the keyboard's focus, and the blue
// buttons' ring leaves their labels as they were.
TEST_F(SetupWindowTest, AfterAFailedDownloadTheKeyboardStaysOnTheStepAndEveryButtonShowsItsFocus) {
  std::atomic<int> fetches = 0;
  tarnwick::setup::HostSetupController controller(
      store,
      [&](std::stop_token) -> tarnwick::setup::SetupDownload {
        ++fetches;
        throw std::runtime_error("offline");
      },
      executor, pool);
  auto window = makeWindow(controller);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->showsWelcome() && window->settledStep() == SetupStep::welcome; }));
  useReaderButtonStyle();  // the application's buttons
  // The keyboard's window (there is no window manager to activate it).
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->isActiveWindow(); }));
  // Focused by the keyboard, a button shows a ring standing 3:1 from what is around it; a blue
  // button's label stays as it was.
  const auto showsFocus = [&](const QString& name, bool keepsMiddle) {
    // The page settles first (a change of step makes it anew once more).
    QPointer<QPushButton> target;
    for (int tries = 0; tries < 5 && target == nullptr; ++tries) {
      target = button(*window, name);
      if (target == nullptr) return false;
      target->clearFocus();
      QApplication::processEvents();
    }
    if (target == nullptr) return false;
    const QImage plain = target->grab().toImage();
    target->setFocus(Qt::TabFocusReason);
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);  // as Tab leaves it
    if (!tarnwick::testing::waitFor([&] { return target && target->hasFocus(); })) return false;
    const QImage focused = target->grab().toImage();
    const QRect middle = target->rect().adjusted(12, 9, -12, -9);
    // The page as it shows once its fade (reduced motion) has ended.
    EXPECT_TRUE(tarnwick::testing::waitFor([&] {
      for (QWidget* w = target; w; w = w->parentWidget())
        if (w->graphicsEffect()) return false;
      return true;
    }));
    const tarnwick::testing::FocusMark mark = tarnwick::testing::focusMark(*target);
    EXPECT_TRUE(mark.shows()) << name.toStdString() << ": " << mark.markPixels << " of " << mark.needed
                              << " pixels reach 3:1 (weakest " << mark.weakest << ", " << mark.changedPixels << " changed)";
    return mark.shows() && (!keepsMiddle || focused.copy(middle) == plain.copy(middle));
  };
  EXPECT_TRUE(showsFocus("host.setup.skip", false)) << "the greeting's link-style button";
  ASSERT_TRUE(click(*window, "host.setup.start"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language; }));
  EXPECT_TRUE(showsFocus("host.setup.finish-later", false)) << "Finish later";
  ASSERT_TRUE(click(*window, "host.setup.continue.language"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
  EXPECT_TRUE(showsFocus("host.setup.download", true)) << "the blue button's ring leaves its label";
  tarnwick::testing::saveScreenshot(*window, "setup-wordnet-download-ring");
  EXPECT_TRUE(showsFocus("host.setup.skip-step", false)) << "a plain button";
  tarnwick::testing::saveScreenshot(*window, "setup-wordnet-download-focused");
  QPushButton* download = button(*window, "host.setup.download");
  ASSERT_NE(download, nullptr);
  download->setFocus(Qt::TabFocusReason);
  QTest::keyClick(download, Qt::Key_Space);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return fetches.load() == 1; }));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    return window->findChild<QLabel*>("host.setup.download-failed") != nullptr && window->settledStep() == SetupStep::wordNet;
  }));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr) << "the keyboard has a place after the page is made anew";
  EXPECT_EQ(focus->objectName(), "host.setup.download");
  QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
  focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_NE(focus->objectName(), "host.setup.finish-later");
  QTest::keyClick(focus, Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_TRUE(window->isVisible()) << "Shift+Tab, Space closed the wizard from " << focus->objectName().toStdString();
  tarnwick::testing::saveScreenshot(*window, "setup-wordnet-failed-keyboard");
}

// Every text of the greeting is whole in every interface language: each has at least the height
// its lines need at the width it was given (the French sentence lost its last line). Screenshots
// in French, light, dark and Hebrew.
TEST_F(SetupWindowTest, TheGreetingShowsEveryTextWholeInEveryLanguage) {
  for (const shell::HostLanguage chosen : shell::allHostLanguages()) {
    if (chosen == shell::HostLanguage::system) continue;
    const std::string code(shell::rawValue(chosen));
    SCOPED_TRACE(code);
    language->select(chosen);
    const bool dark = chosen == shell::HostLanguage::german;
    QApplication::setPalette(dark ? app::darkPalette() : app::lightPalette());
    ManualFetch fetch;
    tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
    auto window = makeWindow(controller);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->showsWelcome() && window->settledStep() == SetupStep::welcome; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (ScatterText* text : window->findChildren<ScatterText*>()) {
      if (!text->isVisible() || text->text().isEmpty()) continue;
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
    if (code == "fr") tarnwick::testing::saveScreenshot(*window, "setup-welcome-french");
    if (code == "en") tarnwick::testing::saveScreenshot(*window, "setup-welcome-light");
    if (dark) tarnwick::testing::saveScreenshot(*window, "setup-welcome-german-dark");
    if (code == "he") tarnwick::testing::saveScreenshot(*window, "setup-welcome-rtl");
  }
}

TEST_F(SetupWindowTest, ClosingByAnyMeansFinishesTheWizard) {
  for (const char* how : {"close", "host.setup.skip", "host.setup.finish-later"}) {
    SCOPED_TRACE(how);
    ManualFetch fetch;
    tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
    controller.firstLaunch();
    auto window = makeWindow(controller);
    if (std::string(how) == "host.setup.finish-later") {
      ASSERT_TRUE(click(*window, "host.setup.start"));
      ASSERT_TRUE(tarnwick::testing::waitFor([&] { return !window->showsWelcome(); }));
    }
    if (std::string(how) == "close") {
      window->close();
    } else {
      ASSERT_TRUE(click(*window, how));
    }
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(controller.step.get(), std::nullopt);
    EXPECT_EQ(store->boolean("host.setup.dismissed.v1"), true);
    store->remove("host.setup.dismissed.v1");
  }
}

TEST_F(SetupWindowTest, StartingWithMotionScattersTheGreetingAndMovesTheBookToTheHeader) {
  ManualFetch fetch;
  tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
  auto window = makeWindow(controller);
  window->setReduceMotion(false);
  ASSERT_TRUE(click(*window, "host.setup.start"));
  // The greeting breaks apart above the arriving book page, then goes.
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return !window->showsWelcome(); }));
  EXPECT_EQ(controller.step.get(), SetupStep::language);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    auto* go = window->findChild<QPushButton*>("host.setup.continue.language");
    return go && go->isVisible() && go->mapTo(window.get(), QPoint(0, 0)).y() < window->height();
  }));
  tarnwick::testing::saveScreenshot(*window, "setup-language-after-motion-light");
}

// With motion, a card that becomes current unfolds its page while the card it leaves folds its
// page away, and the column scrolls to the new card; with reduce motion (the application's
// switch) the greeting fades out instead of breaking apart, and the cards change at once.
TEST_F(SetupWindowTest, StepCardsFoldAndScrollWithMotionAndTheGreetingFadesWithout) {
  using Motion = SetupWindow::Motion;
  ManualFetch fetch;
  tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
  auto window = makeWindow(controller);
  window->resize(760, 600);
  ASSERT_TRUE(click(*window, "host.setup.start"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language; }));
  EXPECT_EQ(window->lastMotion().page, Motion::Page::fade);
  EXPECT_FALSE(window->lastMotion().scrolls);
  EXPECT_EQ(window->lastMotion().unfolds, std::nullopt);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return !window->showsWelcome(); }));

  window->setReduceMotion(false);
  ASSERT_TRUE(click(*window, "host.setup.continue.language"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
  EXPECT_EQ(window->lastMotion().unfolds, SetupStep::wordNet);
  EXPECT_EQ(window->lastMotion().foldsUp, SetupStep::language);
  EXPECT_TRUE(window->lastMotion().scrolls);
  // Settled: the page that left has folded away, the others stand open, and the new card is at
  // the top of the column.
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    const auto folds = window->findChildren<StepFold*>();
    return std::all_of(folds.begin(), folds.end(), [](StepFold* fold) { return fold->fraction() == 1; });
  }));
  auto* card = window->findChild<QWidget*>("host.setup.card.3");
  auto* scroll = window->findChild<QScrollArea*>();
  ASSERT_TRUE(card && scroll);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), std::min(card->y() - 4, scroll->verticalScrollBar()->maximum()));
  tarnwick::testing::saveScreenshot(*window, "setup-wordnet-after-motion-light");

  // The application's switch reaches the window.
  window->setReduceMotion(false);
  ui::setReduceMotion(true);
  SetupWindow plain(controller, *language, {});
  EXPECT_TRUE(plain.reduceMotion());
  ui::setReduceMotion(false);
  EXPECT_FALSE(plain.reduceMotion());
}

// Qt's animation clock, moved by the test one frame at a time: the motions advance by exactly
// `frame` milliseconds per frame whatever the machine's load. A frame longer than the motions
// ends them all in one tick, as a busy machine does.
class SteppedAnimationClock : public QAnimationDriver {
 public:
  SteppedAnimationClock() { install(); }
  ~SteppedAnimationClock() override { uninstall(); }
  qint64 elapsed() const override { return now_; }
  void frame(qint64 milliseconds) {
    now_ += milliseconds;
    advance();
  }

 protected:
  void start() override {
    now_ = 0;  // the timer reads the time since the driver started
    QAnimationDriver::start();
  }

 private:
  qint64 now_ = 0;
};

// After an animated step change the new card comes to rest with its top at the top of the
// column (4 px in), or as near as the column scrolls, whatever the frame rate: the page folding
// up above it used to give back its room and spacing only after the scroll had ended, leaving
// the card 10 px above the column. The card stays there until the user scrolls.
TEST_F(SetupWindowTest, TheNewCardRestsAtTheTopOfTheColumnAfterAnyStepChange) {
  ManualFetch fetch;
  tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
  SetupWindow::Seams seams;
  seams.dictionaryTitles = [] { return std::vector<std::string>{"WordNet", "GCIDE"}; };
  auto window = makeWindow(controller, seams);
  ASSERT_EQ(window->size(), QSize(760, 600));
  ASSERT_TRUE(click(*window, "host.setup.start"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::language && !window->showsWelcome(); }));
  SteppedAnimationClock clock;
  window->setReduceMotion(false);
  auto* scroll = window->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);

  // Each pass walks down the cards and back up to the language card.
  const struct {
    const char* press;
    SetupStep shows;
  } changes[] = {{"host.setup.continue.language", SetupStep::wordNet}, {"host.setup.skip-step", SetupStep::local},
                 {"host.setup.skip-step", SetupStep::ready},           {"host.setup.edit.3", SetupStep::wordNet},
                 {"host.setup.edit.2", SetupStep::local},              {"host.setup.edit.1", SetupStep::language}};
  for (const int frame : {16, 70, 1000}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(::testing::Message() << frame << " ms frames, " << change.press);
      ASSERT_TRUE(click(*window, change.press));
      ASSERT_TRUE(tarnwick::testing::waitFor([&] {
        clock.frame(frame);
        return window->settledStep() == change.shows;
      }));
      // Whatever motion is left ends; the column lays itself out.
      ASSERT_TRUE(tarnwick::testing::waitFor([&] {
        clock.frame(1000);
        const auto folds = window->findChildren<StepFold*>();
        return std::all_of(folds.begin(), folds.end(), [](StepFold* fold) { return fold->fraction() == 1; });
      }));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
      scroll = window->findChild<QScrollArea*>();
      auto* card = window->findChild<QWidget*>(QString("host.setup.card.%1").arg(int(change.shows)));
      ASSERT_TRUE(scroll && card);
      const QScrollBar* bar = scroll->verticalScrollBar();
      EXPECT_EQ(card->mapTo(scroll->viewport(), QPoint(0, 0)).y(), card->y() - std::clamp(card->y() - 4, 0, bar->maximum()))
          << "the card's top in the column; the column scrolls 0 to " << bar->maximum();
    }
  }
  tarnwick::testing::saveScreenshot(*window, "setup-language-after-steps-light");

  // Held there as the column is laid out again (a taller window), until the user scrolls: then
  // the column keeps the user's place.
  ASSERT_TRUE(click(*window, "host.setup.continue.language"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    clock.frame(16);
    return window->settledStep() == SetupStep::wordNet;
  }));
  scroll = window->findChild<QScrollArea*>();
  auto* card = window->findChild<QWidget*>(QString("host.setup.card.%1").arg(int(SetupStep::wordNet)));
  ASSERT_TRUE(scroll && card);
  QScrollBar* bar = scroll->verticalScrollBar();
  window->resize(760, 640);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->size() == QSize(760, 640); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(card->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 4);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  const int place = bar->value();
  ASSERT_GT(place, card->y() - 4);
  window->resize(760, 600);
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->size() == QSize(760, 600); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(bar->value(), place);
}

// The scatter's glyph images follow the display scale: at a new scale (the window moved to a
// screen of another pixel density) they are made again at that many pixels, never reused.
TEST_F(SetupWindowTest, ScatterGlyphsAreMadeAgainAtANewDisplayScale) {
  ScatterText text(QStringLiteral("Start setup"), QApplication::font(), QPalette::WindowText);
  text.resize(text.sizeHint());
  const std::vector<RasterGlyph> one = text.glyphsAt(1);
  ASSERT_FALSE(one.empty());
  const std::vector<RasterGlyph>& two = text.glyphsAt(2);
  ASSERT_EQ(two.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(two[i].index, one[i].index);
    EXPECT_EQ(two[i].image.devicePixelRatio(), 2);
    EXPECT_NEAR(two[i].image.width(), 2 * one[i].image.width(), 2);
    EXPECT_NEAR(two[i].rect.center().x(), one[i].rect.center().x(), 1);
  }
}

TEST_F(SetupWindowTest, ChoosingALanguageRendersTheWindowAgainAtOnce) {
  ManualFetch fetch;
  tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
  auto window = makeWindow(controller);
  ASSERT_TRUE(click(*window, "host.setup.start"));
  QListWidget* list = nullptr;
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    list = window->findChild<QListWidget*>("host.setup.language-list");
    return list && list->isVisible();
  }));
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->data(Qt::UserRole).toInt() != int(shell::HostLanguage::german)) continue;
    list->scrollToItem(list->item(i));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
  }
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return language->selection() == shell::HostLanguage::german; }));
  const QString continueText = QString::fromStdString(shell::HostL10n::renderModule("setup", "Continue"));
  EXPECT_NE(continueText, "Continue");
  ASSERT_TRUE(tarnwick::testing::waitFor([&] {
    auto* go = window->findChild<QPushButton*>("host.setup.continue.language");
    return go && go->text() == continueText;
  }));
}

// The WordNet step against the TLS test server: a good download reaches the import pane; a 404,
// and a cancel, show their state and leave nothing in the Downloads folder.
TEST_F(SetupWindowTest, DownloadsWordNetFromTheTestServer) {
  tarnwick::testing::TlsTestServer server;
  fs::create_directories(dir / "sample");
  const fs::path xml = tarnwick::testing::makeWordNetSample(dir / "sample", {"house", "home"});
  ASSERT_EQ(tarnwick::testing::runTool({"gzip", "-kn9", xml.string()}).exitCode, 0);
  const std::string file = tarnwick::testing::readText(fs::path(xml.string() + ".gz"));
  library::Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
  const std::string digest = library::Sha256::hex(hash.finish());
  server.route("/good", tarnwick::testing::TlsReply::ok(file));
  tarnwick::testing::TlsReply stall = tarnwick::testing::TlsReply::ok(file);
  stall.stallAfter = 10;
  server.route("/stall", stall);

  std::string path = "/missing";
  std::mutex pathMutex;
  auto fetch = [&](std::stop_token stop) {
    std::string chosen;
    {
      std::lock_guard lock(pathMutex);
      chosen = path;
    }
    tarnwick::setup::WordNetDownload::Options options{
        dir / "data",
        [](std::string_view name) -> std::optional<std::string> { return "notice " + std::string(name); },
        {},
        tarnwick::setup::WordNetSource{server.url(chosen), file.size(), digest},
        net::HttpsClient(net::HttpsClient::Trust::testAuthority(server.caFile()))};
    return tarnwick::setup::WordNetDownload(std::move(options)).fetch(stop);
  };
  tarnwick::setup::HostSetupController controller(store, fetch, executor, pool);
  fs::path imported;
  SetupWindow::Seams seams;
  seams.importPane = [&](QWidget* parent, const fs::path& f) {
    imported = f;
    return new QLabel("import", parent);
  };
  auto window = makeWindow(controller, seams);
  controller.start();
  controller.advance({}, false);
  // Each failure says what failed.
  std::string damaged = file;
  damaged[damaged.size() / 2] ^= 0x5a;
  server.route("/damaged", tarnwick::testing::TlsReply::ok(damaged));
  server.route("/short", tarnwick::testing::TlsReply::ok(file.substr(0, file.size() - 1)));
  tarnwick::testing::TlsReply cut = tarnwick::testing::TlsReply::ok(file.substr(0, file.size() - 1));
  cut.announcedLength = file.size();
  server.route("/cut", cut);
  const struct {
    const char* path;
    const char* sentence;
  } failures[] = {
      {"/missing", "The server did not send the expected file. Try again later. Nothing was added to your library."},
      {"/damaged", "The downloaded file did not match its published checksum and was not kept. Try again later. "
                   "Nothing was added to your library."},
      {"/short", "The downloaded file did not have the expected size and was not kept. Try again later. Nothing was "
                 "added to your library."},
      {"/cut", "The download could not be completed or verified. Check your connection and try again. Nothing was "
               "added to your library."},
  };
  for (const auto& failure : failures) {
    {
      std::lock_guard lock(pathMutex);
      path = failure.path;
    }
    ASSERT_TRUE(click(*window, "host.setup.download")) << failure.path;
    const QString sentence = QString::fromStdString(shell::HostL10n::renderModule("setup", failure.sentence));
    EXPECT_TRUE(tarnwick::testing::waitFor([&] {
      return window->findChild<QLabel*>("host.setup.download-failed") != nullptr && showsText(*window, sentence);
    })) << failure.path;
    EXPECT_TRUE(fs::is_empty(dir / "data" / "Downloads")) << failure.path;
  }
  // The failure line follows a change of language: it is said again in the new one.
  language->select(shell::HostLanguage::german);
  const QString german = QString::fromStdString(shell::HostL10n::renderModule("setup", failures[3].sentence));
  EXPECT_NE(german.toStdString(), failures[3].sentence);
  EXPECT_TRUE(tarnwick::testing::waitFor([&] {
    return window->findChild<QLabel*>("host.setup.download-failed") != nullptr && showsText(*window, german);
  }));
  language->select(shell::HostLanguage::english);

  {
    std::lock_guard lock(pathMutex);
    path = "/stall";
  }
  ASSERT_TRUE(click(*window, "host.setup.download"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return server.stalling(); }));
  ASSERT_TRUE(click(*window, "host.setup.cancel-download"));
  ASSERT_NE(button(*window, "host.setup.download"), nullptr);
  EXPECT_EQ(controller.downloadState.get().kind, DownloadState::Kind::idle);
  EXPECT_EQ(window->findChild<QLabel*>("host.setup.download-failed"), nullptr);  // a cancel says nothing
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return fs::is_empty(dir / "data" / "Downloads"); }));

  {
    std::lock_guard lock(pathMutex);
    path = "/good";
  }
  ASSERT_TRUE(click(*window, "host.setup.download"));
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->findChild<QLabel*>("host.setup.download-verified") != nullptr; }));
  EXPECT_EQ(imported.filename(), "english-wordnet-2025.xml.gz");
  EXPECT_EQ(tarnwick::testing::readText(imported), file);
  server.releaseStalled();
}

// The application: the first start of a fresh profile opens the wizard by itself; once it has
// been closed, later starts do not, and Help › Setup Wizard… opens it at the greeting.
TEST(SetupWizardApp, OpensOnTheFirstStartOfAFreshProfileOnly) {
  tarnwick::testing::TempDir data;
  {
    auto delegate = app::startApp(data.path(), false);
    ASSERT_TRUE(tarnwick::testing::waitFor([&] {
      auto* window = delegate->setup().window();
      return window && window->isVisible();
    }));
    auto& controller = delegate->setup().controller();
    EXPECT_EQ(controller.step.get(), SetupStep::welcome);
    EXPECT_FALSE(controller.shouldPresent.get());
    delegate->setup().window()->close();
    EXPECT_EQ(controller.step.get(), std::nullopt);
  }
  {
    auto delegate = app::startApp(data.path(), false);
    auto& controller = delegate->setup().controller();
    // The reader window has been shown and its offer answered: nothing opened.
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return delegate->readerWindow().isVisible(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->setup().window(), nullptr);
    EXPECT_EQ(controller.step.get(), std::nullopt);
    delegate->setup().menuAction()->trigger();
    ASSERT_TRUE(tarnwick::testing::waitFor([&] {
      auto* window = delegate->setup().window();
      return window && window->isVisible();
    }));
    EXPECT_EQ(controller.step.get(), SetupStep::welcome);
  }
}

// The WordNet step's size of the download, in the interface language's way of writing it, reads
// number first in a right-to-left sentence ("11.4 MB", never "MB 11.4"); screenshots light and
// Hebrew.
TEST_F(SetupWindowTest, TheWordNetSizeReadsNumberFirstInEveryDirection) {
  const struct {
    shell::HostLanguage language;
    const char* code;
  } cases[] = {{shell::HostLanguage::english, "en"}, {shell::HostLanguage::german, "de"}, {shell::HostLanguage::hebrew, "he"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    language->select(c.language);
    ManualFetch fetch;
    tarnwick::setup::HostSetupController controller(store, fetch.function(), executor, pool);
    auto window = makeWindow(controller);
    ASSERT_TRUE(click(*window, "host.setup.start"));
    ASSERT_TRUE(click(*window, "host.setup.continue.language"));
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window->settledStep() == SetupStep::wordNet; }));
    QLabel* about = nullptr;
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return (about = window->findChild<QLabel*>("host.setup.wordnet.about")); }));
    const QString size = panes::byteCount(
        static_cast<std::int64_t>(tarnwick::setup::wordNetSource().byteCount), c.code);
    const QString text = about->text();
    const qsizetype at = text.indexOf(size);
    ASSERT_GE(at, 0) << text.toStdString() << " holds no " << size.toStdString();
    EXPECT_EQ(about->layoutDirection(), QLocale(QString::fromLatin1(c.code)).textDirection());
    // Where the number's first digit and the unit's first letter are drawn in the label's paragraph.
    qsizetype digit = -1;
    qsizetype letter = -1;
    for (qsizetype i = at; i < at + size.size(); ++i) {
      if (digit < 0 && text[i].isDigit()) digit = i;
      if (letter < 0 && text[i].isLetter()) letter = i;
    }
    ASSERT_GE(digit, 0);
    ASSERT_GT(letter, digit);
    const auto x = tarnwick::testing::cursorXs(
        *tarnwick::testing::laidOutParagraph(text, about->layoutDirection(), 0, about->font()));
    EXPECT_LT(x[digit + 1], x[letter + 1]) << "the number left of its Latin unit: " << text.toStdString();
    tarnwick::testing::saveScreenshot(*window, QStringLiteral("setup-wordnet-size-%1").arg(QLatin1String(c.code)));
  }
}

}  // namespace
}  // namespace tarnwick::ui::setup
