// The settings window, its panes, the language picker, the help and About windows and the menus,
// over the real application (a --data folder holding Debian's WordNet DSL). Screenshots of every
// window and pane, light, dark and right to left, go to <build>/screenshots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "lookup/lookup_view_model.h"
#include "nlohmann/json.hpp"
#include "qt_test_support.h"
#include "session/reader_composition.h"
#include "settings/settings_pane_key.h"
#include "settings/user_settings.h"
#include "settings_app_fixture.h"
#include "small_disk.h"
#include "shell/build_identity.h"
#include "shell/system_requirements.h"
#include "temp_dir.h"
#include "ui/about/about_window.h"
#include "ui/help/help_window.h"
#include "ui/settings/backup_pane.h"
#include "ui/settings/language_picker.h"
#include "ui/settings/preference_panes.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_window.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using settings::UserSettings;
using testing::saveScreenshot;
using testing::waitFor;
using ui::settings_panes::BackupChooser;
using ui::settings_panes::BackupPane;

// The mean lightness of a symbol's drawn pixels (those at least half opaque).
int inkLightness(const QImage& image) {
  long sum = 0;
  long count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() < 128) continue;
      sum += pixel.lightness();
      ++count;
    }
  }
  return count == 0 ? -1 : static_cast<int>(sum / count);
}

// Whether the web content has been painted: some dark pixels (text) in the grab.
bool showsText(QWidget& window) {
  const QImage image = window.grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixelColor(x, y).lightness() < 100) ++dark;
    }
  }
  return dark > 200;
}

class SettingsWindowTest : public SettingsAppTest {
 protected:
  std::shared_ptr<settings::SettingsStore> store() { return delegate_->reader().host().defaults; }
  std::shared_ptr<lookup::LookupViewModel> vm() {
    return session::lookupViewModelOf(delegate_->reader().lifecycle().currentSession());
  }
  BackupPane& backupPane(ui::SettingsWindow& window) {
    window.showPane(ui::SettingsPaneKey::backup);
    BackupPane& pane = *window.backupPane();
    EXPECT_TRUE(waitFor([&] { return pane.exportButton()->isEnabled(); })) << "the reader is active and restored";
    return pane;
  }
  // Runs one pane operation with the chooser confirmed as given and the file chosen as given.
  QString run(BackupPane& pane, QPushButton* button, const QString& file,
              std::function<void(BackupChooser&)> adjust = {}) {
    pane.setChooseFile([file](bool, const QString&) { return file; });
    pane.setChooseCategories([adjust](BackupChooser& chooser) -> std::optional<BackupPane::Choice> {
      if (adjust) adjust(chooser);
      return BackupPane::Choice{chooser.selections(), chooser.replaceHistory()};
    });
    bool finished = false;
    auto connection = QObject::connect(&pane, &BackupPane::operationFinished, [&] { finished = true; });
    button->click();
    EXPECT_TRUE(waitFor([&] { return finished; }));
    QObject::disconnect(connection);
    EXPECT_TRUE(waitFor([&] { return pane.exportButton()->isEnabled(); })) << "enabled again after the operation";
    return pane.status();
  }
};

TEST_F(SettingsWindowTest, EachPaneWritesItsSettingAndTheReaderFollows) {
  ui::SettingsWindow& window = openSettings();
  EXPECT_EQ(window.size(), QSize(560, 460));
  ASSERT_EQ(window.tabs()->count(), 5);
  EXPECT_EQ(window.tabs()->currentIndex(), 0) << "Appearance first";
  saveScreenshot(window, "settings-appearance-light");

  // Appearance: a colour picked writes six upper-case digits; the reader's article colour follows.
  auto* light = window.appearancePane()->lightRow();
  EXPECT_FALSE(light->restore()->isEnabled());
  light->store(QColor(0x12, 0xab, 0xef));
  EXPECT_EQ(UserSettings::articleBackgroundHex.value(store()), "12ABEF");
  EXPECT_TRUE(waitFor([&] { return light->hexLabel()->text() == "#12ABEF" && light->restore()->isEnabled(); }));
  EXPECT_EQ(UserSettings::articleBackground(store().get(), false).red, 0x12 / 255.0);
  light->restore()->click();
  EXPECT_EQ(UserSettings::articleBackgroundHex.value(store()), "FEFDEB");
  auto* linen = window.appearancePane()->findChild<QCheckBox*>("linenBackground");
  ASSERT_NE(linen, nullptr);
  linen->click();
  EXPECT_TRUE(UserSettings::linenBackground.value(store()));

  // Behaviour: switches and the link-click choice.
  window.showPane(ui::SettingsPaneKey::behavior);
  auto* fuzzy = window.behaviourPane()->findChild<QCheckBox*>("fuzzyFallback");
  ASSERT_NE(fuzzy, nullptr);
  EXPECT_TRUE(fuzzy->isChecked());
  fuzzy->click();
  EXPECT_FALSE(UserSettings::fuzzyFallback.value(store()));
  window.behaviourPane()->showMenu()->click();
  EXPECT_FALSE(UserSettings::followFirstLinkMatch.value(store()));
  // A change made elsewhere shows in the pane.
  UserSettings::fuzzyFallback.write(store(), true);
  EXPECT_TRUE(waitFor([&] { return fuzzy->isChecked(); }));
  saveScreenshot(window, "settings-behaviour-light");

  // Zoom: the View menu's command changes the reader's zoom, which is the stored setting.
  const double before = vm()->articleZoom();
  QAction* zoomIn = nullptr;
  for (QAction* a : delegate_->readerWindow().viewMenu()->actions()) {
    if (a->shortcut() == QKeySequence(QKeySequence::ZoomIn) || a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal))) zoomIn = a;
  }
  ASSERT_NE(zoomIn, nullptr);
  zoomIn->trigger();
  EXPECT_GT(vm()->articleZoom(), before);
  EXPECT_EQ(UserSettings::articleZoom.value(store()), vm()->articleZoom());

  for (auto key : {ui::SettingsPaneKey::library, ui::SettingsPaneKey::indexing, ui::SettingsPaneKey::backup}) {
    window.showPane(key);
    saveScreenshot(window, QStringLiteral("settings-%1-light").arg(QString::fromLatin1(settings::identifierOf(key))));
  }
  // The Theme header's symbol, our own drawing, takes the dark palette's ink when Dark is picked
  // in this window (it kept the light palette's dark ink, unseen on the dark pane).
  const QLabel* themeSymbol = nullptr;
  for (const QLabel* symbol : window.findChildren<QLabel*>("settings.section-symbol")) {
    for (const QLabel* title : symbol->parentWidget()->findChildren<QLabel*>()) {
      if (title->text() == "Theme") themeSymbol = symbol;
    }
  }
  ASSERT_NE(themeSymbol, nullptr);
  const int lightInk = inkLightness(themeSymbol->pixmap().toImage());
  delegate_->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return window.palette().color(QPalette::Window).lightness() < 128; }));
  const int darkInk = inkLightness(themeSymbol->pixmap().toImage());
  EXPECT_GT(darkInk, lightInk + 40) << "the symbol drawn again in the dark palette's ink";
  EXPECT_GT(darkInk, window.palette().color(QPalette::Window).lightness() + 60) << "and seen on the dark pane";
  for (auto key : {ui::SettingsPaneKey::appearance, ui::SettingsPaneKey::behavior, ui::SettingsPaneKey::backup}) {
    window.showPane(key);
    saveScreenshot(window, QStringLiteral("settings-%1-dark").arg(QString::fromLatin1(settings::identifierOf(key))));
  }
}

// The article background swatches have an edge that stands out from the pane and from their own
// colour in either theme, however the window came to it: opened in light, switched to dark, or
// opened directly in dark at the next start (the edge took the dark palette's middle grey, all
// but the page's own colour, and vanished around the dark swatch).
TEST_F(SettingsWindowTest, TheBackgroundSwatchesHaveAnEdgeOnTheLightAndDarkPane) {
  enum class Route { light, switchedToDark, startedDark, startedDarkHebrew };
  const struct {
    const char* name;
    Route route;
  } cases[] = {{"light", Route::light},
               {"switched to dark", Route::switchedToDark},
               {"dark from the start", Route::startedDark},
               {"dark from the start, Hebrew", Route::startedDarkHebrew}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.route == Route::startedDark || c.route == Route::startedDarkHebrew) {
      delegate_->appearance().select(HostTheme::dark);
      if (c.route == Route::startedDarkHebrew) delegate_->language().select(shell::HostLanguage::hebrew);
      TearDown();
      delegate_.reset();
      delegate_ = startApp(data_, false);
      ui::ReaderRootView* view = nullptr;
      ASSERT_TRUE(waitForRootView(*delegate_, view));
    }
    ui::SettingsWindow& window = openSettings();
    window.showPane(ui::SettingsPaneKey::appearance);
    if (c.route == Route::switchedToDark) delegate_->appearance().select(HostTheme::dark);
    const bool dark = c.route != Route::light;
    ASSERT_TRUE(waitFor([&] { return (window.palette().color(QPalette::Window).lightness() < 128) == dark; }));
    for (ui::settings_panes::ColorRow* row : {window.appearancePane()->lightRow(), window.appearancePane()->darkRow()}) {
      QPushButton* swatch = row->swatch();
      const QImage image = row->grab().toImage();
      const QRect area = swatch->geometry();
      const QPoint middle = area.center();
      // The pane beside the swatch (the row's spacing), the edge at the middle of its top and
      // bottom, and its fill.
      const int outside = area.x() < image.width() / 2 ? area.right() + 4 : area.left() - 4;
      const QColor page = image.pixelColor(outside, middle.y());
      const QColor fill = image.pixelColor(middle);
      for (const int y : {area.top(), area.bottom()}) {
        const QColor edge = image.pixelColor(middle.x(), y);
        EXPECT_GE(std::abs(edge.lightness() - page.lightness()), 40)
            << row->objectName().toStdString() << ": edge " << edge.name().toStdString() << " on the pane "
            << page.name().toStdString();
        EXPECT_GE(std::abs(edge.lightness() - fill.lightness()), 40)
            << row->objectName().toStdString() << ": edge " << edge.name().toStdString() << " around "
            << fill.name().toStdString();
      }
    }
    saveScreenshot(window, QStringLiteral("settings-swatches-%1").arg(QString::fromLatin1(c.name).replace(' ', '-').remove(',')));
    window.close();
  }
}

TEST_F(SettingsWindowTest, ChoosingALanguageRetitlesEveryWindowAndHebrewLaysThemOutRightToLeft) {
  ui::SettingsWindow& window = openSettings();
  delegate_->readerWindow().aboutAction()->trigger();
  auto* about = qobject_cast<ui::AboutWindow*>(delegate_->windows().window("tarnwick-about"));
  ASSERT_NE(about, nullptr);
  auto* picker = window.languagePicker();
  ASSERT_NE(picker, nullptr);
  picker->button()->click();
  ASSERT_TRUE(waitFor([&] { return picker->popover()->isVisible(); }));
  saveScreenshot(*picker->popover(), "settings-language-popover-empty");
  // The result box is as high as its rows, at most 230 (then it scrolls): a search that lists
  // many languages fills the 230, one that lists few is as high as they are, with no blank.
  QListWidget* results = picker->results();
  const auto rowsHeight = [results] {
    int height = 2 * results->frameWidth();
    for (int i = 0; i < results->count(); ++i) height += results->sizeHintForRow(i);
    return height;
  };
  bool capped = false;
  for (const char* query : {"a", "e", "n", "i"}) {
    picker->searchField()->clear();
    QTest::keyClicks(picker->searchField(), query);
    const int wanted = std::min(230, rowsHeight());
    capped = capped || rowsHeight() > 230;
    EXPECT_TRUE(waitFor([&] { return results->height() == wanted; }))
        << query << ": " << results->height() << " for " << rowsHeight();
  }
  EXPECT_TRUE(capped) << "no search listed more than 230 pixels of languages";
  picker->searchField()->clear();
  QTest::keyClicks(picker->searchField(), "sh");
  QStringList found;
  for (int i = 0; i < results->count(); ++i) found << results->item(i)->text();
  EXPECT_EQ(found.size(), 5) << found.join(", ").toStdString();  // English, Finnish, Scottish Gaelic, Spanish, Swedish
  EXPECT_LT(rowsHeight(), 230);
  EXPECT_TRUE(waitFor([&] { return results->height() == rowsHeight(); })) << results->height() << " for " << rowsHeight();
  saveScreenshot(*picker->popover(), "settings-language-popover-sh");
  picker->searchField()->clear();
  QTest::keyClicks(picker->searchField(), "hebr");
  QTest::keyClick(picker->searchField(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return delegate_->language().locale() == "he"; }));
  EXPECT_FALSE(picker->popover()->isVisible());

  EXPECT_TRUE(waitFor([&] { return window.tabs()->tabText(0) == QStringLiteral("מראה"); }));
  EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("הגדרות"));
  EXPECT_EQ(about->layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(about->windowTitle().contains(QStringLiteral("אודות")));
  EXPECT_EQ(delegate_->readerWindow().layoutDirection(), Qt::RightToLeft);
  EXPECT_NE(delegate_->readerWindow().helpMenu()->title(), QStringLiteral("&Help"));
  window.showPane(ui::SettingsPaneKey::appearance);
  saveScreenshot(window, "settings-appearance-rtl");
  window.showPane(ui::SettingsPaneKey::behavior);
  saveScreenshot(window, "settings-behaviour-rtl");
  window.showPane(ui::SettingsPaneKey::backup);
  saveScreenshot(window, "settings-backup-rtl");
  saveScreenshot(*about, "about-rtl");

  // Every text the windows rendered has its entry in the tables (which a table test checks across
  // all twenty languages).
  const auto english = nlohmann::json::parse(std::ifstream(fs::path(TARNWICK_L10N_SOURCE_DIR) / "settings/en.json"));
  ASSERT_GT(ui::settings_panes::renderedSettingsKeys().size(), 40u);
  for (const std::string& key : ui::settings_panes::renderedSettingsKeys()) {
    EXPECT_TRUE(english.contains(key)) << key;
  }

  // Back to English through the search too.
  picker->button()->click();
  QTest::keyClicks(picker->searchField(), "engl");
  QTest::keyClick(picker->searchField(), Qt::Key_Return);
  EXPECT_TRUE(waitFor([&] { return window.tabs()->tabText(0) == QStringLiteral("Appearance"); }));
  EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
}

TEST_F(SettingsWindowTest, HelpShowsThePageOfTheChosenLanguageLockedDown) {
  QAction* help = delegate_->readerWindow().helpMenu()->actions().value(0);
  ASSERT_NE(help, nullptr);
  help->trigger();
  auto* window = qobject_cast<ui::HelpWindow*>(delegate_->windows().window("tarnwick-help"));
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->isUnavailable());
  bool loaded = false;
  QObject::connect(window, &ui::HelpWindow::pageLoaded, [&](bool ok) { loaded = ok; });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(waitFor([&] { return loaded && showsText(*window); }));
  EXPECT_TRUE(window->page().contains("lang=\"en\""));
  EXPECT_FALSE(window->page().contains("{{HELP_TITLE}}")) << "placeholders filled";
  EXPECT_TRUE(window->page().contains(QByteArray::fromStdString(shell::HostSystemRequirements::summary())));
  saveScreenshot(*window, "help-en");

  loaded = false;
  delegate_->language().select(shell::HostLanguage::german);
  ASSERT_TRUE(waitFor([&] { return loaded && window->page().contains("lang=\"de\""); }));
  ASSERT_TRUE(waitFor([&] { return showsText(*window); }));
  saveScreenshot(*window, "help-de");
  loaded = false;
  delegate_->language().select(shell::HostLanguage::persian);
  ASSERT_TRUE(waitFor([&] { return loaded && window->page().contains("lang=\"fa\""); }));
  ASSERT_TRUE(waitFor([&] { return showsText(*window); }));
  saveScreenshot(*window, "help-fa-rtl");
  EXPECT_EQ(window->refusedRequests(), 0);
  // A jump inside the page is allowed; any other address is refused.
  const QUrl page = window->webView()->url();
  const auto refusals = [&] { return window->refusedNavigations() + window->refusedRequests(); };
  const int refusedBefore = refusals();
  window->webView()->page()->load(QUrl(page.toString() + "#requirements"));
  EXPECT_TRUE(waitFor([&] { return window->webView()->url().fragment() == QStringLiteral("requirements"); }));
  EXPECT_EQ(refusals(), refusedBefore) << "a jump inside the page is allowed";
  window->webView()->page()->load(QUrl("https://example.com/"));
  EXPECT_TRUE(waitFor([&] { return refusals() == refusedBefore + 1; }));
  window->webView()->page()->load(QUrl("file:///etc/passwd"));
  EXPECT_TRUE(waitFor([&] { return refusals() == refusedBefore + 2; }));
  EXPECT_EQ(window->webView()->url().scheme(), QStringLiteral("tarnwick-help"));
  EXPECT_FALSE(ui::helpPagePath("xx").has_value());
  for (const auto language : shell::HostLanguageAvailability{true}.languages()) {
    EXPECT_TRUE(ui::helpPagePath(std::string(shell::rawValue(language))).has_value()) << shell::rawValue(language);
  }
}

TEST_F(SettingsWindowTest, AboutShowsVersionAndRequirements) {
  delegate_->readerWindow().aboutAction()->trigger();
  auto* about = qobject_cast<ui::AboutWindow*>(delegate_->windows().window("tarnwick-about"));
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  const auto identity = shell::BuildIdentity::current();
  EXPECT_TRUE(about->version()->text().contains(QString::fromStdString(identity.version)));
  EXPECT_EQ(about->requirements()->text().toStdString(),
            shell::HostSystemRequirements::operatingSystem() + " · " + shell::HostSystemRequirements::hardware());
  saveScreenshot(*about, "about-light");
  delegate_->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return about->palette().color(QPalette::Window).lightness() < 128; }));
  saveScreenshot(*about, "about-dark");
  // Opening it again raises the same window.
  delegate_->readerWindow().aboutAction()->trigger();
  EXPECT_EQ(delegate_->windows().window("tarnwick-about"), about);
}

// Exporting over an existing backup on a full disk: the old file stays whole (it was once renamed
// over by an empty file and the pane said "Exported"), the pane names the reason, and once space
// is free the same export replaces it.
TEST_F(SettingsWindowTest, BackupExportOverAnOldFileOnAFullDiskKeepsItAndSaysWhy) {
  testing::SmallDisk disk(dir_ / "full");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const fs::path file = dir_ / "full" / "old-backup.json";
  const std::string old = R"({"format":"tarnwick-backup","version":1}  )" "\n";
  ASSERT_EQ(old.size(), 43u);
  std::ofstream(file, std::ios::binary) << old;
  disk.fill();
  ui::SettingsWindow& window = openSettings();
  BackupPane& pane = backupPane(window);
  const QString status = run(pane, pane.exportButton(), QString::fromStdString(file.string()));
  EXPECT_EQ(status, QStringLiteral("Export failed: No space left on device."));
  EXPECT_EQ(pane.status(), status);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir_ / "full")) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "old-backup.json"})) << "a temporary file was left";
  saveScreenshot(window, "settings-backup-export-full-disk");

  disk.free();
  EXPECT_EQ(run(pane, pane.exportButton(), QString::fromStdString(file.string())),
            QStringLiteral("Exported to \u2068old-backup.json\u2069."));
  EXPECT_GT(fs::file_size(file), old.size());
}

// A backup kept in a linked folder: exporting over the link writes the file it names (it once
// replaced the link with a plain file and left the named file holding the old backup); an export
// that cannot be written says why in the interface language.
TEST_F(SettingsWindowTest, BackupExportOverALinkWritesTheFileItNames) {
  fs::create_directories(dir_ / "synced");
  const fs::path named = dir_ / "synced" / "backup.json";
  std::ofstream(named, std::ios::binary) << "old";
  const fs::path link = dir_ / "backup.json";
  fs::create_symlink(named, link);
  ui::SettingsWindow& window = openSettings();
  BackupPane& pane = backupPane(window);
  EXPECT_EQ(run(pane, pane.exportButton(), QString::fromStdString(link.string())),
            QStringLiteral("Exported to \u2068backup.json\u2069."));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_GT(fs::file_size(named), 3u);
  EXPECT_TRUE(nlohmann::json::parse(std::ifstream(named)).contains("modules"));
}

// A folder that takes no new file: immutable for root (whom no mode stops), mode 555 for anyone
// else. False where neither can be had.
bool refuseNewFiles(const fs::path& folder, bool refuse) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), refuse ? 0555 : 0755) == 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = refuse ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// Exporting into a folder that refuses the temporary file: over a file there that may be written,
// the export writes it in place, as the pane promises it replaces the file; with no file, the
// failure names the folder that refused.
TEST_F(SettingsWindowTest, BackupExportIntoAFolderThatRefusesNewFilesNamesItOrWritesInPlace) {
  const fs::path folder = fs::canonical(dir_.path()) / "read-only";
  fs::create_directories(folder);
  const fs::path kept = folder / "backup.json";
  std::ofstream(kept, std::ios::binary) << "old";
  if (!refuseNewFiles(folder, true)) GTEST_SKIP() << "no folder that refuses new files can be made here";
  ui::SettingsWindow& window = openSettings();
  BackupPane& pane = backupPane(window);
  EXPECT_EQ(run(pane, pane.exportButton(), QString::fromStdString(kept.string())),
            QStringLiteral("Exported to \u2068backup.json\u2069."));
  EXPECT_TRUE(nlohmann::json::parse(std::ifstream(kept)).contains("modules"));
  const QString status = run(pane, pane.exportButton(), QString::fromStdString((folder / "new.json").string()));
  EXPECT_EQ(status, QStringLiteral("Export failed: The folder \u2068%1\u2069 cannot be written: Permission denied.")
                        .arg(QString::fromStdString(folder.string())));
  saveScreenshot(window, "settings-backup-export-refusing-folder");
  EXPECT_TRUE(refuseNewFiles(folder, false));
}

TEST_F(SettingsWindowTest, BackupExportsImportsTwiceAndRefusesHostileFiles) {
  ui::SettingsWindow& window = openSettings();
  BackupPane& pane = backupPane(window);
  UserSettings::articleZoom.write(store(), 1.5);
  const fs::path file = dir_ / "Tarnwick-settings.json";

  // The export chooser: every category checked, history included; nothing checked disables it.
  QString status = run(pane, pane.exportButton(), QString::fromStdString(file.string()), [](BackupChooser& chooser) {
    EXPECT_TRUE(chooser.box("dictionaryReader", "history")->isChecked());
    saveScreenshot(chooser, "backup-chooser-export");
  });
  // The file's name keeps its own direction inside the sentence.
  EXPECT_EQ(status, QStringLiteral("Exported to \u2068Tarnwick-settings.json\u2069."));
  EXPECT_EQ(pane.status(), status);
  // The line was written in English: it goes when the language changes.
  delegate_->language().select(shell::HostLanguage::french);
  EXPECT_TRUE(waitFor([&] { return pane.status().isEmpty(); })) << pane.status().toStdString();
  delegate_->language().select(shell::HostLanguage::english);
  ASSERT_TRUE(waitFor([&] { return window.windowTitle() == QStringLiteral("Settings"); }));
  const auto exported = nlohmann::json::parse(std::ifstream(file));
  EXPECT_EQ(exported["modules"]["dictionaryReader"]["configuration"]["dictionaries"][0]["path"], dsl_.string());
  saveScreenshot(window, "settings-backup-after-export");

  // A name without an extension gets ".json", which the import dialog lists.
  status = run(pane, pane.exportButton(), QString::fromStdString((dir_ / "Tarnwick-copy").string()));
  EXPECT_EQ(status, QStringLiteral("Exported to \u2068Tarnwick-copy.json\u2069."));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "Tarnwick-copy.json"));
  EXPECT_FALSE(fs::exists(dir_ / "Tarnwick-copy"));

  // A write that cannot be made says so.
  status = run(pane, pane.exportButton(), QString::fromStdString((dir_ / "missing-folder" / "x.json").string()));
  EXPECT_TRUE(status.startsWith(QStringLiteral("Export failed: "))) << status.toStdString();

  // Import into the same profile twice: nothing is added the second time.
  UserSettings::articleZoom.write(store(), 1.0);
  for (int round = 0; round < 2; ++round) {
    status = run(pane, pane.importButton(), QString::fromStdString(file.string()), [round](BackupChooser& chooser) {
      EXPECT_FALSE(chooser.box("dictionaryReader", "history")->isChecked()) << "history is off by default";
      if (round == 0) saveScreenshot(chooser, "backup-chooser-import");
    });
    EXPECT_EQ(status, QStringLiteral("Imported: settings, 0 dictionaries added.")) << round;
  }
  EXPECT_EQ(UserSettings::articleZoom.value(store()), 1.5);
  EXPECT_EQ(session::lookupViewModelOf(delegate_->reader().lifecycle().currentSession())->published().loadedSources.get()->size(), 1u);

  // Hostile backups: refused whole or item by item, with a clear status, nothing written.
  const fs::path fifo = dir_ / "pipe.dsl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  nlohmann::json hostile = {{"schemaVersion", 1},
                            {"modules", {{"dictionaryReader", {{"configuration", {
                              {"settings", {{"articleBackgroundHex", "000}</style><script>alert(1)</script>"}}},
                              {"dictionaries", {{{"path", "relative/English.dsl"}, {"format", "dsl"}, {"enabled", true}, {"indexingEnabled", false}},
                                                {{"path", fifo.string()}, {"format", "dsl"}, {"enabled", true}, {"indexingEnabled", false}}}}}}}}}}};
  const fs::path hostileFile = dir_ / "hostile.json";
  std::ofstream(hostileFile) << hostile.dump();
  status = run(pane, pane.importButton(), QString::fromStdString(hostileFile.string()));
  EXPECT_EQ(status, QStringLiteral("Imported: settings, 0 dictionaries added, 1 missing file skipped, 1 skipped: not a "
                                   "file (a folder, device or pipe)."));
  EXPECT_EQ(UserSettings::articleBackgroundHex.value(store()), "FEFDEB");

  const fs::path newer = dir_ / "newer.json";
  std::ofstream(newer) << R"({"schemaVersion": 2, "modules": {}})";
  EXPECT_EQ(run(pane, pane.importButton(), QString::fromStdString(newer.string())),
            QStringLiteral("This snapshot uses a newer schema (v2); update the app to import it."));
  const fs::path deep = dir_ / "deep.json";
  std::ofstream(deep) << std::string(100'000, '[') << std::string(100'000, ']');
  EXPECT_EQ(run(pane, pane.importButton(), QString::fromStdString(deep.string())),
            QStringLiteral("Couldn't read snapshot: The file is not a backup this app can read."));
  const fs::path huge = dir_ / "huge.json";
  std::ofstream(huge) << '{';
  fs::resize_file(huge, 100u * 1024u * 1024u);  // 100 MB, refused before it is read
  EXPECT_TRUE(run(pane, pane.importButton(), QString::fromStdString(huge.string())).startsWith("Couldn't read snapshot: "));
  EXPECT_TRUE(run(pane, pane.importButton(), QString::fromStdString(fifo.string())).startsWith("Couldn't read snapshot: "))
      << "a FIFO is never opened";
  // A history list with no entry is never offered, so "Replace existing" cannot empty the history.
  const fs::path emptyHistory = dir_ / "empty-history.json";
  std::ofstream(emptyHistory) << R"({"modules": {"dictionaryReader": {"history": []}}})";
  EXPECT_EQ(run(pane, pane.importButton(), QString::fromStdString(emptyHistory.string())),
            QStringLiteral("That file has nothing this app can import."));
  const fs::path empty = dir_ / "nothing.json";
  std::ofstream(empty) << R"({"modules": {"other": {"a": 1}}})";
  EXPECT_EQ(run(pane, pane.importButton(), QString::fromStdString(empty.string())),
            QStringLiteral("That file has nothing this app can import."));
  EXPECT_EQ(session::lookupViewModelOf(delegate_->reader().lifecycle().currentSession())->published().loadedSources.get()->size(), 1u);
}

// The tabs' titles show whole, without scroll arrows, at the size the window opens at in French
// and after a switch to any language; the window widens for longer titles, never past the screen.
TEST_F(SettingsWindowTest, TheTabTitlesFitTheWindowInEveryLanguage) {
  delegate_->language().select(shell::HostLanguage::french);
  ui::SettingsWindow& window = openSettings();
  QTabBar* bar = window.tabs()->tabBar();
  const auto fits = [&] { return bar->sizeHint().width() <= bar->width(); };
  const auto titled = [&](const std::string& locale) {
    return window.tabs()->tabText(4) == QString::fromStdString(settings::paneTitle(settings::SettingsPaneKey::backup, locale));
  };
  ASSERT_TRUE(waitFor([&] { return titled("fr") && fits(); }))
      << bar->sizeHint().width() << " pixels of titles in " << bar->width();
  EXPECT_LE(window.width(), window.screen()->availableGeometry().width());
  saveScreenshot(window, "settings-tabs-french");
  for (const auto language : shell::HostLanguageAvailability{true}.languages()) {
    const std::string locale(shell::rawValue(language));
    SCOPED_TRACE(locale);
    delegate_->language().select(language);
    ASSERT_TRUE(waitFor([&] { return titled(delegate_->language().locale()); }));
    EXPECT_TRUE(waitFor([&] { return fits(); })) << bar->sizeHint().width() << " pixels of titles in " << bar->width();
  }
  delegate_->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return titled("he") && fits(); }));
  saveScreenshot(window, "settings-tabs-rtl");
  delegate_->appearance().select(HostTheme::dark);
  delegate_->language().select(shell::HostLanguage::french);
  ASSERT_TRUE(waitFor([&] { return titled("fr") && fits(); }));
  saveScreenshot(window, "settings-tabs-french-dark");
  delegate_->appearance().select(HostTheme::light);
}

}  // namespace
}  // namespace tarnwick::app
