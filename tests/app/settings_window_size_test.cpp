// The settings window over a library of every Debian dictionary installed here (the dictd
// dictionaries, XMLittre, the WordNet DSL): it opens at 560 × 460, grows so that the Library
// list shows more dictionaries and every Indexing card fits, never shrinks below that, and opens
// again — also after a restart — at the size the user left it, within the screen. Screenshots
// light, dark and right to left.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "files.h"
#include "reader_library.h"
#include "settings/settings_store.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::waitFor;

class SettingsWindowSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dictionaries = everyInstalledDictionary();
    if (dictionaries.size() < 8) TARNWICK_SKIP_OUTSIDE_CI("fewer than eight Debian dictionaries are installed");
    const fs::path library = everyDictionaryLibrary();
    ASSERT_FALSE(library.empty());
    count_ = dictionaries.size();
    data_ = dir_.path() / "data";
    fs::copy(library / "data", data_, fs::copy_options::recursive);
  }

  void TearDown() override { quit(); }

  void launch(std::optional<std::string> language = std::nullopt) {
    delegate_ = startApp(data_, false, std::move(language));
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate_, view));
  }

  void quit() {
    if (!delegate_) return;
    bool done = false;
    QObject::connect(delegate_.get(), &AppDelegate::finished, [&] { done = true; });
    delegate_->quit();
    EXPECT_TRUE(waitFor([&] { return done; }));
    delegate_.reset();
  }

  ui::SettingsWindow& openSettings() {
    ui::SettingsWindow* window = openSettingsWindow(*delegate_);
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // The Library list's rows that can be seen, once the list holds every dictionary.
  int visibleLibraryRows(ui::SettingsWindow& window) {
    window.showPane(ui::SettingsPaneKey::library);
    auto* list = window.findChild<QListWidget*>("library.list");
    if (!list || !waitFor([&] { return list->isVisible() && static_cast<std::size_t>(list->count()) == count_; })) {
      ADD_FAILURE() << "the library list shows " << (list ? list->count() : -1) << " of " << count_;
      return 0;
    }
    QApplication::processEvents();  // the layout for the window's size
    int shown = 0;
    for (int i = 0; i < list->count(); ++i) {
      if (list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) ++shown;
    }
    return shown;
  }

  // The Indexing cards that reach outside the window on either side.
  int cutOffCards(ui::SettingsWindow& window) {
    window.showPane(ui::SettingsPaneKey::indexing);
    QList<QFrame*> cards;
    if (!waitFor([&] {
          cards = window.findChildren<QFrame*>("indexing.card");
          return cards.size() >= 3 && cards.front()->isVisible();
        })) {
      ADD_FAILURE() << "no indexing cards";
      return -1;
    }
    QApplication::processEvents();
    int cut = 0;
    for (QFrame* card : cards) {
      const QRect shown(card->mapTo(&window, QPoint(0, 0)), card->size());
      if (card->isVisible() && (shown.left() < 0 || shown.right() >= window.width())) ++cut;
    }
    return cut;
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_;
  std::size_t count_ = 0;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(SettingsWindowSizeTest, GrowsToShowTheLibraryAndIndexingAndOpensAgainAtItsSize) {
  launch();
  ui::SettingsWindow& window = openSettings();
  EXPECT_EQ(window.size(), QSize(560, 460)) << "the first opening";
  EXPECT_EQ(window.minimumSize(), QSize(560, 460));
  EXPECT_GT(window.maximumWidth(), 560) << "the window can be made larger";
  EXPECT_GT(window.maximumHeight(), 460);
  const int rowsSmall = visibleLibraryRows(window);
  saveScreenshot(window, "settings-size-library-small");
  cutOffCards(window);
  saveScreenshot(window, "settings-size-indexing-small");

  window.resize(1000, 860);
  ASSERT_TRUE(waitFor([&] { return window.size() == QSize(1000, 860); }));
  const int rowsLarge = visibleLibraryRows(window);
  EXPECT_GE(rowsLarge, 2 * std::max(rowsSmall, 1)) << rowsSmall << " rows at 560 × 460";
  saveScreenshot(window, "settings-size-library-large-light");
  EXPECT_EQ(cutOffCards(window), 0) << "every card fits";
  saveScreenshot(window, "settings-size-indexing-large-light");
  window.resize(300, 200);
  EXPECT_EQ(window.size(), QSize(560, 460)) << "never smaller than at first";
  window.resize(1000, 860);

  // Closed and opened again; then after a restart.
  window.close();
  const auto application = delegate_->storage().application;
  EXPECT_EQ(application->number(ui::kSettingsWindowSizeKeys.width), 1000.0);
  EXPECT_EQ(application->number(ui::kSettingsWindowSizeKeys.height), 860.0);
  EXPECT_EQ(openSettings().size(), QSize(1000, 860));
  quit();
  launch();
  ui::SettingsWindow& again = openSettings();
  EXPECT_EQ(again.size(), QSize(1000, 860));
  delegate_->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return again.palette().color(QPalette::Window).lightness() < 128; }));
  visibleLibraryRows(again);
  saveScreenshot(again, "settings-size-library-large-dark");
  cutOffCards(again);
  saveScreenshot(again, "settings-size-indexing-large-dark");
  delegate_->appearance().select(HostTheme::light);

  // A size larger than the screen (a store edited by hand, another monitor) opens within it.
  again.close();
  quit();
  const auto store = settings::SettingsStore::open("standard", data_ / "settings");
  store->set(std::string(ui::kSettingsWindowSizeKeys.width), 50000.0);
  store->set(std::string(ui::kSettingsWindowSizeKeys.height), 40000.0);
  launch();
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  ui::SettingsWindow& huge = openSettings();
  EXPECT_LE(huge.width(), screen.width());
  EXPECT_LE(huge.height(), screen.height());
}

TEST_F(SettingsWindowSizeTest, RightToLeftTheLargerWindowMirrors) {
  launch("he");
  ui::SettingsWindow& window = openSettings();
  ASSERT_EQ(window.layoutDirection(), Qt::RightToLeft);
  window.resize(1000, 860);
  ASSERT_TRUE(waitFor([&] { return window.size() == QSize(1000, 860); }));
  EXPECT_GT(visibleLibraryRows(window), 4);
  saveScreenshot(window, "settings-size-library-large-rtl");
  EXPECT_EQ(cutOffCards(window), 0);
  saveScreenshot(window, "settings-size-indexing-large-rtl");
}

// Two registrations whose files are gone (copies of Debian's "devil" and "elements", dict-devil
// and dict-elements, a file of each removed) beside two that load (freedict-deu-eng and
// freedict-eng-deu): at the window's default and minimum size, in English (light), German (dark,
// the longest buttons), Hebrew and Filipino (the longest check box text), Tab reaches each
// "Remove Registration" and scrolls it into view whole, no row is squeezed below its height, the
// library list keeps room for rows, and the page never scrolls sideways (nor flashes a bar for it).
class SettingsUnavailableRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"devil", "elements", "freedict-deu-eng", "freedict-eng-deu"}) {
      if (!fs::exists(fs::path("/usr/share/dictd") / (std::string(name) + ".index"))) {
        TARNWICK_SKIP_OUTSIDE_CI(name << " is missing");
      }
    }
    const fs::path copies = dir_.path() / "Copies";
    fs::create_directories(copies);
    std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", (dir_.path() / "data").string(), "add"};
    for (const char* name : {"devil", "elements", "freedict-deu-eng", "freedict-eng-deu"}) {
      for (const char* ext : {".index", ".dict.dz"}) {
        fs::copy_file(fs::path("/usr/share/dictd") / (std::string(name) + ext), copies / (std::string(name) + ext));
      }
      add.push_back((copies / (std::string(name) + ".index")).string());
    }
    const auto added = tarnwick::testing::runTool(add);
    ASSERT_EQ(added.exitCode, 0) << added.output;
    fs::remove(copies / "devil.dict.dz");
    fs::remove(copies / "elements.index");
  }

  void TearDown() override {
    if (!delegate_) return;
    bool done = false;
    QObject::connect(delegate_.get(), &AppDelegate::finished, [&] { done = true; });
    delegate_->quit();
    EXPECT_TRUE(waitFor([&] { return done; }));
    delegate_.reset();
  }

  tarnwick::testing::TempDir dir_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(SettingsUnavailableRowsTest, EveryRowAndItsButtonIsReachedAtTheSmallestSize) {
  const struct {
    const char* language;
    bool dark;
  } cases[] = {{"en", false}, {"de", true}, {"he", false}, {"fil", false}};  // Filipino: the longest texts
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    TearDown();
    delegate_ = startApp(dir_.path() / "data", false, std::string(c.language));
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate_, view));
    if (c.dark) delegate_->appearance().select(HostTheme::dark);
    ui::SettingsWindow* window = openSettingsWindow(*delegate_);
    ASSERT_NE(window, nullptr);
    QScrollArea* page = libraryPage(*window);
    ASSERT_NE(page, nullptr);
    QPointer<ShowCounter> sideways = new ShowCounter(*page->horizontalScrollBar());
    window->showPane(ui::SettingsPaneKey::library);
    QList<QPushButton*> buttons;
    ASSERT_TRUE(waitFor([&] {
      buttons = window->findChildren<QPushButton*>("library.removeRegistration");
      return buttons.size() == 2 && std::all_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isVisible(); });
    })) << buttons.size() << " unavailable rows";
    auto* list = window->findChild<QListWidget*>("library.list");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->count() == 2; }));
    auto* addFiles = window->findChild<QPushButton*>("library.addFiles");
    ASSERT_NE(addFiles, nullptr);
    for (const QSize size : {window->size(), window->minimumSize()}) {
      SCOPED_TRACE(fmt::format("{}x{}", size.width(), size.height()));
      window->resize(size);
      ASSERT_TRUE(waitFor([&] { return window->size() == size; }));
      QApplication::processEvents();
      EXPECT_GE(list->viewport()->height(), 2 * list->sizeHintForRow(0)) << "the list shows rows";
      // The page scrolls down, never sideways: everything fits its width, nothing is cut at its side.
      EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
      EXPECT_LE(page->widget()->width(), page->viewport()->width())
          << "the page's content needs " << page->widget()->minimumSizeHint().width() << " px";
      for (int i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(fmt::format("row {}", i));
        QPushButton* button = buttons[i];
        EXPECT_GE(button->height(), button->sizeHint().height()) << "the button whole, not squeezed";
        // By Tab from the first control of the pane.
        window->activateWindow();
        addFiles->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 60 && QApplication::focusWidget() != button; ++presses) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), button) << "Tab reaches it";
        EXPECT_TRUE(waitFor([&] { return button->visibleRegion() == QRegion(button->rect()); }))
            << "on show whole: " << button->visibleRegion().boundingRect().height() << " of " << button->height()
            << " px";
        saveScreenshot(*window, QStringLiteral("settings-unavailable-%1-%2x%3-row%4")
                                    .arg(QLatin1String(c.language))
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(i));
      }
    }
    page->verticalScrollBar()->setValue(0);  // the page's top: the texts that wrap
    QApplication::processEvents();
    saveScreenshot(*window, QStringLiteral("settings-unavailable-%1-top").arg(QLatin1String(c.language)));
    ASSERT_TRUE(sideways);
    EXPECT_EQ(sideways->shown(), 0) << "a horizontal scroll bar came and went";
    if (c.dark) delegate_->appearance().select(HostTheme::light);
  }
}

}  // namespace
}  // namespace tarnwick::app
