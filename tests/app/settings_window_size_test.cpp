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
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QToolButton>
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
#include "ui/library/library_pane_view.h"
#include "ui/library/pane_texts.h"
#include "ui/settings/settings_window.h"
#include "ui/window_placement.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::waitFor;

class SettingsWindowSizeTest : public EveryDictionaryTest {
 protected:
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
    if (!list || !waitFor([&] { return list->isVisible() && list->count() == count_; })) {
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

  // The larger size the user makes the window: 1000 × 860, or as much of it as the screen holds
  // (a 1280 × 800 or 1024 × 600 screen opens the window again no larger than that), with room
  // left for a tall title bar: opened again, the window is sized before its frame is known.
  static QSize largeSize(const ui::SettingsWindow& window) {
    const QSize room = ui::roomOnScreen(window);
    return QSize(std::min(1000, room.width() - 8), std::min(860, room.height() - 40));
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

  const QSize large = largeSize(window);
  window.resize(large);
  ASSERT_TRUE(waitFor([&] { return window.size() == large; }));
  const int rowsLarge = visibleLibraryRows(window);
  if (large.height() == 860) {
    EXPECT_GE(rowsLarge, 2 * std::max(rowsSmall, 1)) << rowsSmall << " rows at 560 × 460";
  } else {
    EXPECT_GT(rowsLarge, rowsSmall) << "at " << large.height() << " px high";
  }
  saveScreenshot(window, "settings-size-library-large-light");
  EXPECT_EQ(cutOffCards(window), 0) << "every card fits";
  saveScreenshot(window, "settings-size-indexing-large-light");
  window.resize(300, 200);
  EXPECT_EQ(window.size(), QSize(560, 460)) << "never smaller than at first";
  window.resize(large);

  // Closed and opened again; then after a restart.
  window.close();
  const auto application = delegate_->storage().application;
  EXPECT_EQ(application->number(ui::kSettingsWindowSizeKeys.width), large.width());
  EXPECT_EQ(application->number(ui::kSettingsWindowSizeKeys.height), large.height());
  EXPECT_EQ(openSettings().size(), large);
  quit();
  launch();
  ui::SettingsWindow& again = openSettings();
  EXPECT_EQ(again.size(), large);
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
  const int rowsSmall = visibleLibraryRows(window);
  const QSize large = largeSize(window);
  window.resize(large);
  ASSERT_TRUE(waitFor([&] { return window.size() == large; }));
  EXPECT_GT(visibleLibraryRows(window), rowsSmall);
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

// The same library at the window's first size (its minimum, 560 × 460), in English, German, French,
// Hebrew and Filipino: after every action the pane offers — Suggest from Languages pressed twice
// (its status line, the longest in German, French and Filipino), New Group until six chips stand,
// a row switched off, both rows selected (the header's "Remove 2 Selected"), the deep-validation
// box, a registration removed, a dictionary removed — the page is never wider than the window, no
// sideways bar comes, every "Remove Registration" and trash button lies inside the page's width,
// and every group chip is in sight whole: the chips wrap into rows, none cut at the pane's edge.
TEST_F(SettingsUnavailableRowsTest, ThePageKeepsTheWindowsWidthAfterEveryAction) {
  const char* languages[] = {"en", "de", "fr", "he", "fil"};
  const fs::path data = dir_.path() / "data";
  const fs::path pristine = dir_.path() / "pristine";
  fs::copy(data, pristine, fs::copy_options::recursive);
  for (const char* language : languages) {
    SCOPED_TRACE(language);
    TearDown();
    fs::remove_all(data);
    fs::copy(pristine, data, fs::copy_options::recursive);
    delegate_ = startApp(data, false, std::string(language));
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate_, view));
    const bool dark = std::string(language) == "de";
    if (dark) delegate_->appearance().select(HostTheme::dark);
    ui::SettingsWindow* window = openSettingsWindow(*delegate_);
    ASSERT_NE(window, nullptr);
    window->resize(window->minimumSize());  // 560 × 460, or as wide as the tabs' titles need
    ASSERT_TRUE(waitFor([&] { return window->size() == window->minimumSize(); }));
    QScrollArea* page = libraryPage(*window);
    ASSERT_NE(page, nullptr);
    QPointer<ShowCounter> sideways = new ShowCounter(*page->horizontalScrollBar());
    window->showPane(ui::SettingsPaneKey::library);
    auto* pane = window->findChild<ui::LibraryPaneView*>();
    ASSERT_NE(pane, nullptr);
    pane->setConfirmer([](QWidget*, const QString&, const QString&, const QString&) { return true; });
    auto* list = window->findChild<QListWidget*>("library.list");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->count() == 2; }));
    auto* message = window->findChild<QLabel*>("library.groupMessage");
    ASSERT_NE(message, nullptr);

    // The page after `action`: as wide as the window's page at most, the rows' buttons inside it.
    const auto fits = [&](const std::string& action) {
      SCOPED_TRACE(action);
      // The layouts of the change, from the changed widget up to the page, one level a turn.
      for (int turn = 0; turn < 12; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
      }
      EXPECT_LE(page->widget()->width(), page->viewport()->width())
          << "the page's content needs " << page->widget()->minimumSizeHint().width() << " px";
      EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
      std::vector<QWidget*> buttons;
      for (auto* b : window->findChildren<QPushButton*>("library.removeRegistration")) buttons.push_back(b);
      for (auto* b : window->findChildren<QToolButton*>("library.remove")) buttons.push_back(b);
      for (QWidget* button : buttons) {
        if (!button->isVisible()) continue;
        const QRect shown(button->mapTo(page->viewport(), QPoint(0, 0)), button->size());
        EXPECT_GE(shown.left(), 0) << qPrintable(button->objectName());
        EXPECT_LE(shown.right(), page->viewport()->width() - 1) << qPrintable(button->objectName());
      }
      saveScreenshot(*window, QStringLiteral("settings-library-actions-%1-%2")
                                  .arg(QLatin1String(language))
                                  .arg(QString::fromStdString(action)));
    };
    fits("start");

    auto* suggest = window->findChild<QPushButton*>("library.suggestGroups");
    ASSERT_NE(suggest, nullptr);
    suggest->click();
    const auto groups = [&] { return pane->findChildren<QToolButton*>("library.groupChip").size(); };
    ASSERT_TRUE(waitFor([&] { return groups() >= 1; }));
    const auto added = static_cast<std::int64_t>(groups());
    EXPECT_EQ(message->text(), ui::panes::countedText(language, "Added %@ groups.", added, {ui::panes::numeral(added)}));
    EXPECT_FALSE(message->text().contains(QLatin1String("%@")));
    fits("suggested");
    suggest->click();
    EXPECT_EQ(message->text(), ui::panes::text(language, "No new language groups to add."));
    EXPECT_TRUE(message->isVisible());
    fits("suggested-again");

    // New groups, each edited in its sheet and closed, until six chips stand.
    auto* newGroup = window->findChild<QPushButton*>("library.newGroup");
    ASSERT_NE(newGroup, nullptr);
    while (groups() < 6) {
      const auto before = groups();
      newGroup->click();
      QDialog* editor = nullptr;
      ASSERT_TRUE(waitFor([&] {
        for (auto* d : pane->findChildren<QDialog*>()) {
          if (d->isVisible()) editor = d;
        }
        return editor != nullptr && groups() == before + 1;
      }));
      editor->reject();
      ASSERT_TRUE(waitFor([&] { return !editor->isVisible(); }));
    }
    fits("six-groups");
    // Every chip in sight whole, inside the page's width, on a row of the chips' own.
    page->verticalScrollBar()->setValue(0);
    for (QToolButton* chip : pane->findChildren<QToolButton*>("library.groupChip")) {
      if (!chip->isVisible()) continue;
      SCOPED_TRACE(chip->text().toStdString());
      page->ensureWidgetVisible(chip);
      QApplication::processEvents();
      EXPECT_TRUE(waitFor([&] { return chip->visibleRegion() == QRegion(chip->rect()); }))
          << "in sight: " << chip->visibleRegion().boundingRect().width() << " of " << chip->width() << " px";
      EXPECT_GE(chip->width(), std::min(chip->sizeHint().width(), page->viewport()->width() - 32)) << "not cut";
    }
    page->verticalScrollBar()->setValue(0);
    fits("chips");

    auto* enabled = list->itemWidget(list->item(0))->findChild<QCheckBox*>("library.enabled");
    ASSERT_NE(enabled, nullptr);
    enabled->click();
    fits("switched-off");
    list->selectAll();
    auto* removeSelected = window->findChild<QPushButton*>("library.removeSelected");
    ASSERT_NE(removeSelected, nullptr);
    ASSERT_TRUE(waitFor([&] { return removeSelected->isVisible(); }));
    fits("both-selected");
    list->clearSelection();
    auto* deep = window->findChild<QCheckBox*>("library.deepValidation");
    ASSERT_NE(deep, nullptr);
    deep->click();
    fits("deep-validation");
    deep->click();

    auto registrations = window->findChildren<QPushButton*>("library.removeRegistration");
    ASSERT_EQ(registrations.size(), 2);
    registrations.front()->click();
    ASSERT_TRUE(waitFor([&] { return window->findChildren<QPushButton*>("library.removeRegistration").size() == 1; }));
    fits("registration-removed");
    auto* trash = list->itemWidget(list->item(0))->findChild<QToolButton*>("library.remove");
    ASSERT_NE(trash, nullptr);
    trash->click();
    ASSERT_TRUE(waitFor([&] { return list->count() == 1; }));
    fits("dictionary-removed");

    ASSERT_TRUE(sideways);
    EXPECT_EQ(sideways->shown(), 0) << "a horizontal scroll bar came and went";
    if (dark) delegate_->appearance().select(HostTheme::light);
  }
}

}  // namespace
}  // namespace tarnwick::app
