// Settings writes in the window, tried as a hostile user would: with the settings folder full (a
// small tmpfs of its own, filled; where none can be mounted, the folder replaced by a file, which
// stops root too), the dictionary-strip toggle, the dark colours sheet's Save and every other
// settings control leave the process running, show the stored value and say why in a line of
// their window; once the folder can be written again the next change is kept and the line goes.
// And the split divider writes its width once per drag, also when the window closes in the middle
// of one. Over the real application on a --data folder holding Debian's WordNet DSL.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/appearance.h"
#include "session/reader_composition.h"
#include "settings/user_settings.h"
#include "settings_app_fixture.h"
#include "shell/language_controller.h"
#include "small_disk.h"
#include "ui/chrome/dark_colors_sheet.h"
#include "ui/chrome/dictionary_strip_toggle.h"
#include "ui/reader/sliding_panel.h"
#include "ui/setting_write_notice.h"
#include "ui/settings/settings_window.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using settings::UserSettings;
using testing::saveScreenshot;
using testing::waitFor;

bool showsFailure(const ui::SettingWriteNotice* notice) {
  return notice && notice->isVisible() && notice->text().startsWith(QStringLiteral("Couldn't save the change: "));
}

class SettingsWritesTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(waitForRootView(*delegate_, view_));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&delegate_->readerWindow()));
    // Where it can be mounted (root, as in CI), the settings folder becomes a small disk of its own
    // (for this thread, which makes the writes), so that a failed write is a real full disk.
    disk_ = std::make_unique<tarnwick::testing::SmallDisk>(data_ / "settings");
  }
  void TearDown() override {
    if (disk_) {
      mendSettingsFolder();
      disk_.reset();
    }
    SettingsAppTest::TearDown();
  }

  // Every write of both settings files fails from here on: the small disk is full, or else the
  // folder is replaced by a file (which stops root too).
  void breakSettingsFolder() {
    if (disk_->mounted()) return disk_->fill();
    fs::remove_all(data_ / "settings");
    std::ofstream(data_ / "settings") << "a file where the settings folder should be";
  }
  void mendSettingsFolder() {
    if (disk_ && disk_->mounted()) return disk_->free();
    std::error_code ignored;
    if (fs::is_regular_file(data_ / "settings", ignored)) fs::remove(data_ / "settings", ignored);
  }
  std::shared_ptr<settings::SettingsStore> readerStore() { return delegate_->reader().host().defaults; }
  ui::chrome::DictionaryStripToggle* stripToggle() {
    // In the menu bar's corner, beside the help button.
    return delegate_->readerWindow().menuBar()->cornerWidget()->findChild<ui::chrome::DictionaryStripToggle*>();
  }
  template <class T>
  T* shownChild(QWidget& window, const char* name) {
    T* found = nullptr;
    waitFor([&] {
      found = window.findChild<T*>(QString::fromLatin1(name));
      return found != nullptr && found->isVisible();
    });
    return found;
  }

  ui::ReaderRootView* view_ = nullptr;
  std::unique_ptr<tarnwick::testing::SmallDisk> disk_;
};

TEST_F(SettingsWritesTest, TheStripToggleAndTheDarkColoursSaveSurviveAFullDiskAndSayWhy) {
  auto* toggle = stripToggle();
  ASSERT_NE(toggle, nullptr);
  ASSERT_FALSE(toggle->collapsed());
  ui::SettingWriteNotice* readerNotice = view_->writeNotice();
  EXPECT_FALSE(readerNotice->isVisible());

  breakSettingsFolder();
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return showsFailure(readerNotice); })) << readerNotice->text().toStdString();
  EXPECT_FALSE(toggle->collapsed()) << "the toggle shows what is stored";
  EXPECT_FALSE(readerStore()->boolean(ui::chrome::DictionaryStripToggle::kCollapsedKey));
  EXPECT_FALSE(view_->controlsPanel()->isCollapsed());
  saveScreenshot(delegate_->readerWindow(), "settings-write-failed-reader-light");
  applyThemeToApplication(HostTheme::dark, delegate_->desktopColorScheme());  // applied, not stored
  QCoreApplication::processEvents();
  saveScreenshot(delegate_->readerWindow(), "settings-write-failed-reader-dark");
  applyThemeToApplication(HostTheme::light, delegate_->desktopColorScheme());

  // The dark colours sheet of the WordNet dictionary, opened from the Library pane: Save keeps the
  // sheet open with the line, and nothing is stored.
  ui::SettingsWindow& window = openSettings();
  window.showPane(ui::SettingsPaneKey::library);
  auto* darkColors = shownChild<QToolButton>(window, "library.darkColors");
  ASSERT_NE(darkColors, nullptr);
  darkColors->click();
  ui::chrome::DarkColorsSheet* sheet = nullptr;
  ASSERT_TRUE(waitFor([&] {
    sheet = window.findChild<ui::chrome::DarkColorsSheet*>();
    return sheet != nullptr && sheet->isVisible() && !sheet->isAnalyzing();
  }));
  sheet->findChild<QPushButton*>(QStringLiteral("dark.save"))->click();
  auto* sheetNotice = sheet->findChild<ui::SettingWriteNotice*>();
  EXPECT_TRUE(waitFor([&] { return showsFailure(sheetNotice); }));
  EXPECT_TRUE(sheet->isVisible()) << "a save that was not written leaves the sheet open";
  EXPECT_FALSE(readerStore()->value(reader::ArticleColorStore::kStoreKey));
  saveScreenshot(*sheet, "settings-write-failed-dark-colors-sheet");
  sheet->findChild<QPushButton*>(QStringLiteral("dark.cancel"))->click();
  EXPECT_TRUE(waitFor([&] { return window.findChild<ui::chrome::DarkColorsSheet*>() == nullptr; }));

  // A language the store cannot keep is not chosen either (the menus read the stored one).
  delegate_->language().select(shell::HostLanguage::hebrew);
  EXPECT_EQ(delegate_->language().selection(), shell::HostLanguage::english);
  EXPECT_EQ(view_->layoutDirection(), Qt::LeftToRight);

  // Right to left: Hebrew chosen while the folder could be written, then a failed click.
  mendSettingsFolder();
  delegate_->language().select(shell::HostLanguage::hebrew);
  breakSettingsFolder();
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] {
    return view_->layoutDirection() == Qt::RightToLeft && readerNotice->isVisible() &&
           readerNotice->text().startsWith(QStringLiteral("לא ניתן היה לשמור"));
  })) << readerNotice->text().toStdString();
  saveScreenshot(delegate_->readerWindow(), "settings-write-failed-reader-rtl");
  mendSettingsFolder();
  delegate_->language().select(shell::HostLanguage::english);

  // The folder can be written again: the next click is kept and the line goes.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return toggle->collapsed() && !readerNotice->isVisible(); }));
  EXPECT_EQ(readerStore()->boolean(ui::chrome::DictionaryStripToggle::kCollapsedKey), true);
}

// Each control of the reader window and the settings window, clicked while nothing can be written:
// it shows the stored value again and its window's line says why.
TEST_F(SettingsWritesTest, EverySettingsControlShowsTheStoredValueWhenItsWriteFails) {
  ui::SettingsWindow& window = openSettings();
  auto vm = session::lookupViewModelOf(delegate_->reader().lifecycle().currentSession());
  ASSERT_NE(vm, nullptr);
  const auto theme = delegate_->appearance().theme();
  QAction* darkTheme = nullptr;
  for (QAction* action : delegate_->readerWindow().findChildren<QAction*>()) {
    if (action->isCheckable() && action->text() == "Dark") darkTheme = action;
  }
  ASSERT_NE(darkTheme, nullptr);
  const auto checkbox = [&](const char* name) { return shownChild<QCheckBox>(window, name); };
  struct Case {
    const char* name;
    ui::SettingsPaneKey pane;   // the settings window's pane, or none for the reader window
    std::function<void()> act;  // what the user does
    std::function<bool()> showsStored;
    bool inReaderWindow = false;
  };
  const std::vector<Case> cases{
      {"linen switch", ui::SettingsPaneKey::appearance, [&] { checkbox("linenBackground")->click(); },
       [&] { return !checkbox("linenBackground")->isChecked(); }},
      {"pinch zoom switch", ui::SettingsPaneKey::appearance, [&] { checkbox("pinchZoom")->click(); },
       [&] { return checkbox("pinchZoom")->isChecked(); }},
      {"theme in the settings", ui::SettingsPaneKey::appearance,
       [&] {
         auto* themes = shownChild<QComboBox>(window, "host.appearance.theme");
         const int dark = themes->findData(static_cast<int>(HostTheme::dark));
         themes->setCurrentIndex(dark);
         Q_EMIT themes->activated(dark);
       },
       [&] {
         auto* themes = shownChild<QComboBox>(window, "host.appearance.theme");
         return delegate_->appearance().theme() == theme &&
                themes->currentData().toInt() == static_cast<int>(theme);
       }},
      {"fuzzy matching switch", ui::SettingsPaneKey::behavior, [&] { checkbox("fuzzyFallback")->click(); },
       [&] { return checkbox("fuzzyFallback")->isChecked(); }},
      {"link click choice", ui::SettingsPaneKey::behavior,
       [&] { shownChild<QRadioButton>(window, "followFirstLinkMatch.false")->click(); },
       [&] { return shownChild<QRadioButton>(window, "followFirstLinkMatch.true")->isChecked(); }},
      {"deep validation box", ui::SettingsPaneKey::library, [&] { checkbox("library.deepValidation")->click(); },
       [&] { return !checkbox("library.deepValidation")->isChecked(); }},
      {"automatic building box", ui::SettingsPaneKey::indexing, [&] { checkbox("indexing.autoBuild")->click(); },
       [&] { return checkbox("indexing.autoBuild")->isChecked() == UserSettings::autoBuildOnAdd.value(readerStore()); }},
      {"zoom in", ui::SettingsPaneKey::appearance, [&] { view_->action(ui::ReaderRootView::Command::zoomIn)->trigger(); },
       [&] { return vm->published().articleZoom.get() == 1.0 && vm->articleZoom() == 1.0; }, true},
      {"theme in the View menu", ui::SettingsPaneKey::appearance, [&] { darkTheme->trigger(); },
       [&] { return delegate_->appearance().theme() == theme && !darkTheme->isChecked(); }, true},
  };
  breakSettingsFolder();
  for (const Case& c : cases) {
    window.showPane(c.pane);
    ui::SettingWriteNotice* notice = c.inReaderWindow ? view_->writeNotice() : window.writeNotice();
    mendSettingsFolder();
    readerStore()->set("a change that is written", std::string(c.name));  // clears the lines
    ASSERT_FALSE(notice->isVisible()) << c.name;
    breakSettingsFolder();
    c.act();
    EXPECT_TRUE(waitFor([&] { return showsFailure(notice); })) << c.name;
    EXPECT_TRUE(waitFor(c.showsStored)) << c.name;
  }
  window.showPane(ui::SettingsPaneKey::behavior);
  saveScreenshot(window, "settings-write-failed-settings-window");
}

// A drag of the divider by 100 px in 20 moves writes the width once, when the button is released;
// a drag the window's closing interrupts still keeps the width it reached.
TEST_F(SettingsWritesTest, ADividerDragWritesTheWidthOnceAndAWindowClosedMidDragKeepsIt) {
  constexpr const char* kKey = "Pewterbook.RootSplit.leftWidth";
  QSplitter* split = view_->splitter();
  QWidget* handle = split->handle(1);
  int writes = 0;
  auto counted = readerStore()->observe(kKey, [&](const std::string&, const auto&) { ++writes; });
  // The handle moves under the pointer: every position is measured from where the drag began.
  QPoint start;
  const auto send = [&](QEvent::Type type, int dx, Qt::MouseButtons buttons) {
    const QPoint global = start + QPoint(dx, 0);
    QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  const auto drag = [&](int moves, int step) {
    start = handle->mapToGlobal(handle->rect().center());
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    for (int i = 1; i <= moves; ++i) send(QEvent::MouseMove, i * step, Qt::LeftButton);
  };

  const int before = split->sizes().value(0);
  drag(20, 5);
  send(QEvent::MouseButtonRelease, 100, Qt::NoButton);
  ASSERT_TRUE(waitFor([&] { return writes > 0; }));
  EXPECT_EQ(split->sizes().value(0), before + 100);
  EXPECT_EQ(readerStore()->number(kKey), std::optional<double>(before + 100));
  QCoreApplication::processEvents();
  EXPECT_EQ(writes, 1) << "one write for the whole drag";

  drag(10, -4);
  EXPECT_EQ(writes, 1) << "nothing is written while the drag goes on";
  delegate_->readerWindow().hide();  // closed as with a tray: the window is hidden, the program stays
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(readerStore()->number(kKey), std::optional<double>(before + 60));
}

}  // namespace
}  // namespace tarnwick::app
