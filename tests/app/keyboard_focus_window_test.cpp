// Where the keyboard is, seen: walking Tab through every Settings pane, every step of the setup
// wizard (reopened from Help over a library of every Debian dictionary installed here), the Help
// window and the reader window (its article drawn natively and in the web view), each stop shows a
// mark standing 3:1 from what is around it (light, dark, Hebrew), and Tab comes round; the
// library list is one stop whose arrows move and whose Space turns a dictionary on or off; a click
// in the list scrolls neither the list nor its page. Over the shared reader library, a result list
// taller than its pane opens at its top: the first section's title in sight.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGraphicsEffect>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/setup_host.h"
#include "files.h"
#include "installed.h"
#include "qt_test_support.h"
#include "reader_library.h"
#include "settings/settings_pane_key.h"
#include "ui/chrome/dark_colors_sheet.h"
#include "ui/foreign_text.h"
#include "ui/article/html/html_article_view.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_mode_picker.h"
#include "ui/reader/search_field.h"
#include "ui/settings/settings_window.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::TabStop;

// Each stop that shows no mark, with its figures; empty when every stop shows one.
std::string stopsWithoutAMark(const std::vector<TabStop>& stops) {
  std::string out;
  for (const TabStop& stop : stops) {
    if (stop.mark.shows()) continue;
    out += stop.name.toStdString() + " (" + std::to_string(stop.mark.markPixels) + " of " +
           std::to_string(stop.mark.needed) + " pixels reach 3:1, weakest " + std::to_string(stop.mark.weakest) + ", " +
           std::to_string(stop.mark.changedPixels) + " changed); ";
  }
  return out;
}

int stopsNamed(const std::vector<TabStop>& stops, const QString& name) {
  return static_cast<int>(std::count_if(stops.begin(), stops.end(), [&](const TabStop& s) { return s.name.endsWith(name); }));
}

std::string names(const std::vector<TabStop>& stops) {
  std::string out;
  for (const TabStop& stop : stops) out += stop.name.toStdString() + ", ";
  return out;
}

// The window that has the keyboard (there may be no window manager to activate it).
void activate(QWidget& window) {
  window.activateWindow();
  if (!waitFor([&] { return window.isActiveWindow(); }, std::chrono::seconds(5))) QApplication::setActiveWindow(&window);
  ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
}

// The enabled switches of the library list's rows, in order.
std::vector<bool> switches(QListWidget& list) {
  std::vector<bool> out;
  for (int i = 0; i < list.count(); ++i) {
    QWidget* row = list.itemWidget(list.item(i));
    auto* box = row ? row->findChild<QCheckBox*>("library.enabled") : nullptr;
    out.push_back(box && box->isChecked());
  }
  return out;
}

// Arrows move the focused list's current row, Space turns that row's dictionary off and on again.
void arrowsAndSpaceWork(QListWidget& list) {
  ASSERT_TRUE(list.hasFocus());
  ASSERT_GE(list.count(), 3);
  const int start = std::max(list.currentRow(), 0);
  QTest::keyClick(&list, Qt::Key_Down);
  ASSERT_EQ(list.currentRow(), start + 1) << "Down moves to the next row";
  ASSERT_LT(start + 1, list.count());
  const std::vector<bool> before = switches(list);
  QTest::keyClick(&list, Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return switches(list).size() == before.size() && switches(list)[start + 1] != before[start + 1]; }))
      << "Space turns the current row's dictionary off";
  std::vector<bool> expected = before;
  expected[start + 1] = !expected[start + 1];
  EXPECT_EQ(switches(list), expected) << "no other row changes";
  EXPECT_TRUE(list.hasFocus()) << "the list keeps the keyboard";
  EXPECT_EQ(list.currentRow(), start + 1) << "and its row";
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_TRUE(waitFor([&] { return switches(list) == before; })) << "and on again";
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentRow(), start);
}

struct KeysLook {
  const char* name;
  bool dark;
  std::optional<std::string> language;
};
const std::array<KeysLook, 3> kKeysLooks{{{"light", false, std::nullopt}, {"dark", true, std::nullopt}, {"rtl", false, "he"}}};

class LibraryKeysTest : public EveryDictionaryTest {
 protected:
  void TearDown() override {
    if (delegate_) quitApp(delegate_);
  }

  void launch(const KeysLook& look) {
    delegate_ = startApp(data_, false, look.language);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate_, view));
    delegate_->appearance().select(look.dark ? HostTheme::dark : HostTheme::light);
  }

  // The program started in `look`, Settings › Library at its first size, every dictionary listed,
  // the keyboard on the window.
  ui::SettingsWindow* openLibrary(const KeysLook& look, QListWidget*& list) {
    launch(look);
    ui::SettingsWindow* window = openSettingsWindow(*delegate_);
    if (window == nullptr) return nullptr;
    window->showPane(ui::SettingsPaneKey::library);
    list = window->findChild<QListWidget*>("library.list");
    if (!list || !waitFor([&] { return list->isVisible() && list->count() == count_; })) return nullptr;
    activate(*window);
    QApplication::processEvents();
    return window;
  }

  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(LibraryKeysTest, EveryTabStopOfSettingsLibraryShowsItsFocusAndTheListIsOneStop) {
  for (const auto& look : kKeysLooks) {
    SCOPED_TRACE(look.name);
    QListWidget* list = nullptr;
    ui::SettingsWindow* window = openLibrary(look, list);
    ASSERT_NE(window, nullptr);
    auto* addFiles = window->findChild<QPushButton*>("library.addFiles");
    ASSERT_NE(addFiles, nullptr);
    addFiles->setFocus(Qt::TabFocusReason);
    const std::vector<TabStop> stops = testing::walkTabStops(*window, 3 * count_ + 40);
    EXPECT_EQ(stopsWithoutAMark(stops), "") << names(stops);
    EXPECT_EQ(stopsNamed(stops, "library.list"), 1) << names(stops);
    EXPECT_LT(static_cast<int>(stops.size()), count_) << "not a stop per dictionary: " << names(stops);
    list->setFocus(Qt::TabFocusReason);
    arrowsAndSpaceWork(*list);
    saveScreenshot(*window, QStringLiteral("keys-settings-library-%1").arg(QLatin1String(look.name)));
    quitApp(delegate_);
  }
}

// Every other Settings pane, walked from its tab: each stop shows its mark.
TEST_F(LibraryKeysTest, EveryTabStopOfTheOtherSettingsPanesShowsItsFocus) {
  for (const auto& look : kKeysLooks) {
    SCOPED_TRACE(look.name);
    QListWidget* list = nullptr;
    ui::SettingsWindow* window = openLibrary(look, list);
    ASSERT_NE(window, nullptr);
    for (const settings::SettingsPaneKey pane : settings::kAllPaneKeys) {
      if (pane == settings::SettingsPaneKey::library) continue;
      SCOPED_TRACE(std::string(settings::identifierOf(pane)));
      window->showPane(pane);
      QApplication::processEvents();
      auto* tabs = window->findChild<QTabBar*>();
      ASSERT_NE(tabs, nullptr);
      tabs->setFocus(Qt::TabFocusReason);
      const std::vector<TabStop> stops = testing::walkTabStops(*window, 300);
      EXPECT_GE(stops.size(), 2u) << names(stops);
      EXPECT_EQ(QApplication::focusWidget(), tabs) << "Tab comes round: " << names(stops);
      EXPECT_EQ(stopsWithoutAMark(stops), "") << names(stops);
      saveScreenshot(*window, QStringLiteral("keys-settings-%1-%2")
                                  .arg(QString::fromUtf8(settings::identifierOf(pane).data(),
                                                         static_cast<int>(settings::identifierOf(pane).size())),
                                       QLatin1String(look.name)));
    }
    quitApp(delegate_);
  }
}

// The row's own buttons, which Tab no longer reaches, from the keyboard: Shift+F10 or the Menu key
// opens a menu on the list's current row (a right click one on the row under the pointer) whose
// "Edit … dark-mode article colors" opens the same sheet as the row's button.
TEST_F(LibraryKeysTest, TheMenuKeyOpensTheCurrentRowsActions) {
  for (const auto& look : kKeysLooks) {
    SCOPED_TRACE(look.name);
    QListWidget* list = nullptr;
    ui::SettingsWindow* window = openLibrary(look, list);
    ASSERT_NE(window, nullptr);
    // The sheet that opens in the window, its dictionary's title; the sheet closed again.
    const auto sheetFor = [&](const std::function<void()>& open) {
      open();
      ui::chrome::DarkColorsSheet* sheet = nullptr;
      EXPECT_TRUE(waitFor([&] {
        sheet = window->findChild<ui::chrome::DarkColorsSheet*>();
        return sheet != nullptr && sheet->isVisible();
      }));
      if (sheet == nullptr) return QString();
      const QString title = sheet->findChild<ui::FittedForeignLabel*>("dark.dictionary")->fullText();
      sheet->reject();
      EXPECT_TRUE(waitFor([&] { return window->findChild<ui::chrome::DarkColorsSheet*>() == nullptr; }));
      return title;
    };
    const auto titleOf = [&](int row) {
      return list->itemWidget(list->item(row))->findChild<ui::FittedForeignLabel*>("library.title")->fullText();
    };
    const auto shownMenu = [&] {
      QMenu* menu = nullptr;
      EXPECT_TRUE(waitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
      })) << "a menu opens";
      return menu;
    };
    // Chooses the menu's action of the row's button `name` with the arrows and Return.
    const auto choose = [&](QMenu& menu, const char* name) {
      for (int i = 0; i < menu.actions().size() && (!menu.activeAction() || menu.activeAction()->objectName() != name); ++i) {
        QTest::keyClick(&menu, Qt::Key_Down);
      }
      ASSERT_NE(menu.activeAction(), nullptr);
      ASSERT_EQ(menu.activeAction()->objectName(), QString::fromLatin1(name));
      QTest::keyClick(&menu, Qt::Key_Return);
    };

    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    const int current = list->currentRow();
    ASSERT_GE(current, 1);
    QWidget* row = list->itemWidget(list->item(current));
    const QString byButton = sheetFor([&] { row->findChild<QToolButton*>("library.darkColors")->click(); });
    EXPECT_EQ(byButton, titleOf(current));
    const QString byKey = sheetFor([&] {
      list->setFocus(Qt::TabFocusReason);
      if (look.dark) {
        QTest::keyClick(list, Qt::Key_Menu);
      } else {
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
      }
      QMenu* menu = shownMenu();
      ASSERT_NE(menu, nullptr);
      // The row's buttons, as their tooltips name them, the switch left to Space.
      QStringList actions;
      for (QAction* action : menu->actions()) actions << action->objectName();
      EXPECT_EQ(actions, QStringList({"library.darkColors", "library.remove"}));
      EXPECT_TRUE(menu->actions().front()->text().contains(titleOf(current).left(12))) << menu->actions().front()->text().toStdString();
      saveScreenshot(*window, QStringLiteral("keys-settings-library-row-menu-%1").arg(QLatin1String(look.name)));
      saveScreenshot(*menu, QStringLiteral("keys-settings-library-row-menu-only-%1").arg(QLatin1String(look.name)));
      choose(*menu, "library.darkColors");
    });
    EXPECT_EQ(byKey, byButton) << "the menu does what the row's button does";
    EXPECT_EQ(list->currentRow(), current);

    // A right click: the row under the pointer, not the current one.
    const int other = current - 1;
    const QPoint at = list->visualItemRect(list->item(other)).center();
    const QString byClick = sheetFor([&] {
      QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &click);
      QMenu* menu = shownMenu();
      ASSERT_NE(menu, nullptr);
      choose(*menu, "library.darkColors");
    });
    EXPECT_EQ(byClick, titleOf(other));
    quitApp(delegate_);
  }
}

// The first click on a row half in sight at the list's foot, then a second at the same spot: the
// page and the list stay where they were, so both clicks meet the same dictionary's switch.
TEST_F(LibraryKeysTest, AClickInTheSettingsLibraryListScrollsNothing) {
  QListWidget* list = nullptr;
  ui::SettingsWindow* window = openLibrary(kKeysLooks[0], list);
  ASSERT_NE(window, nullptr);
  QScrollArea* page = libraryPage(*window);
  ASSERT_NE(page, nullptr);
  // The page scrolled so that the list's foot shows, its last row in sight but cut.
  QWidget* viewport = list->viewport();
  int cut = -1;
  for (int i = 0; i < list->count(); ++i) {
    const QRect r = list->visualItemRect(list->item(i));
    if (r.top() < viewport->height() && r.bottom() >= viewport->height()) cut = i;
  }
  ASSERT_GE(cut, 0) << "a row cut at the list's foot";
  QWidget* row = list->itemWidget(list->item(cut));
  auto* box = row->findChild<QCheckBox*>("library.enabled");
  ASSERT_NE(box, nullptr);
  const QPoint at = box->mapTo(viewport, box->rect().center());
  if (at.y() >= viewport->height()) GTEST_SKIP() << "the cut row's switch is out of sight";
  const int pageScroll = page->verticalScrollBar()->value();
  const int listScroll = list->verticalScrollBar()->value();
  const std::vector<bool> before = switches(*list);
  const auto clickAt = [&] {
    QWidget* under = viewport->childAt(at);
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(viewport, at));
    QApplication::processEvents();
  };
  clickAt();
  ASSERT_TRUE(waitFor([&] { return switches(*list) != before; })) << "the click turned a dictionary off";
  std::vector<bool> after = switches(*list);
  EXPECT_NE(after[cut], before[cut]) << "the dictionary under the pointer";
  EXPECT_EQ(page->verticalScrollBar()->value(), pageScroll) << "the page stays";
  EXPECT_EQ(list->verticalScrollBar()->value(), listScroll) << "the list stays";
  clickAt();
  EXPECT_TRUE(waitFor([&] { return switches(*list) == before; })) << "the second click turns the same one on again";
  saveScreenshot(*window, "keys-settings-library-clicked");
}

// Every step of the wizard, reopened from Help over the library: each Tab stop shows its mark, and
// the dictionary list is one stop.
TEST_F(LibraryKeysTest, EveryTabStopOfEveryWizardStepShowsItsFocus) {
  for (const auto& look : kKeysLooks) {
    SCOPED_TRACE(look.name);
    launch(look);
    SetupHost& setup = delegate_->setup();
    setup.menuAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return setup.window() && setup.window()->isVisible(); }));
    ui::setup::SetupWindow& wizard = *setup.window();
    wizard.setReduceMotion(true);
    activate(wizard);
    const auto walk = [&](setup::SetupStep step, const char* name) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(waitFor([&] { return wizard.settledStep() == step && !wizard.showsWelcome(); }));
      // The page as it shows once its fade (reduced motion) has ended.
      EXPECT_TRUE(waitFor([&] {
        for (QWidget* w : wizard.findChildren<QWidget*>())
          if (w->graphicsEffect()) return false;
        return true;
      }));
      QApplication::processEvents();
      if (auto* later = wizard.findChild<QPushButton*>("host.setup.finish-later")) later->setFocus(Qt::TabFocusReason);
      const std::vector<TabStop> stops = testing::walkTabStops(wizard, 3 * count_ + 40);
      EXPECT_EQ(stopsWithoutAMark(stops), "") << names(stops);
      EXPECT_LT(static_cast<int>(stops.size()), count_) << names(stops);
      saveScreenshot(wizard, QStringLiteral("keys-wizard-%1-%2").arg(QLatin1String(name), QLatin1String(look.name)));
      return stops;
    };
    const auto press = [&](const char* name) {
      QPushButton* button = nullptr;
      EXPECT_TRUE(waitFor([&] {
        button = wizard.findChild<QPushButton*>(name);
        return button && button->isVisible();
      })) << name;
      if (button) button->click();
    };
    setup.controller().start();
    walk(setup::SetupStep::language, "language");
    press("host.setup.continue.language");
    walk(setup::SetupStep::wordNet, "wordnet");
    press("host.setup.skip-step");
    const std::vector<TabStop> local = walk(setup::SetupStep::local, "local");
    EXPECT_EQ(stopsNamed(local, "library.list"), 1) << names(local);
    auto* list = wizard.findChild<QListWidget*>("library.list");
    ASSERT_NE(list, nullptr);
    list->setFocus(Qt::TabFocusReason);
    arrowsAndSpaceWork(*list);
    // Continue is a few presses away.
    auto* go = wizard.findChild<QPushButton*>("host.setup.continue");
    ASSERT_NE(go, nullptr);
    int presses = 0;
    while (QApplication::focusWidget() != go && presses < 20) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ++presses;
    }
    EXPECT_LE(presses, 6) << "Tab presses from the list to Continue";
    press("host.setup.continue");
    walk(setup::SetupStep::ready, "ready");
    quitApp(delegate_);
  }
}

class KeyboardFocusReaderTest : public ReaderLibraryTest {
 protected:
  // The reader started in `look` with "house" looked up, its full-text indexes built (the mode
  // picker shown); null when it is not.
  ui::ReaderRootView* startWithHouse(const Look& look, std::unique_ptr<AppDelegate>& delegate) {
    delegate = start(look.language);
    ui::ReaderRootView* view = rootView(*delegate);
    if (view == nullptr) return nullptr;
    applyTheme(*delegate, look);
    if (!waitFor([&] { return view->searchPane()->modePicker()->isVisible(); })) return nullptr;
    submit(*view, QStringLiteral("house"));
    return showsResultsFor(*view, "house") ? view : nullptr;
  }
};

// The Help window's page: the view holding the keyboard shows a ring round it.
TEST_F(KeyboardFocusReaderTest, EveryTabStopOfTheHelpWindowShowsItsFocus) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    ASSERT_NE(rootView(*delegate), nullptr);
    applyTheme(*delegate, look);
    delegate->readerWindow().helpMenu()->actions().value(0)->trigger();
    QWidget* help = delegate->windows().window("tarnwick-help");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    activate(*help);
    ASSERT_TRUE(waitFor([&] {
      for (QWidget* w : help->findChildren<QWidget*>())
        if (w->inherits("QWebEngineView") && w->isVisible()) return true;
      return false;
    }));
    const std::vector<TabStop> stops = testing::walkTabStops(*help, 30);
    EXPECT_FALSE(stops.empty());
    EXPECT_EQ(stopsWithoutAMark(stops), "") << names(stops);
    saveScreenshot(*help, QStringLiteral("keys-help-%1").arg(QLatin1String(look.name)));
    quit(delegate);
  }
}

// The reader window after a look-up, its article drawn natively and then in the web view: every
// stop Tab reaches from the search field round the window shows its mark (light, dark, Hebrew),
// the article's among them.
TEST_F(KeyboardFocusReaderTest, EveryTabStopOfTheReaderWindowShowsItsFocus) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    std::unique_ptr<AppDelegate> delegate;
    ui::ReaderRootView* view = startWithHouse(look, delegate);
    ASSERT_NE(view, nullptr) << "the reader shows \"house\", its full-text indexes built";
    QWidget& window = delegate->readerWindow();
    const auto walk = [&](const char* article) {
      SCOPED_TRACE(article);
      activate(window);
      view->searchField()->setFocus(Qt::TabFocusReason);
      const std::vector<TabStop> stops = testing::walkTabStops(window, 200);
      EXPECT_GE(stops.size(), 5u) << names(stops);
      EXPECT_EQ(QApplication::focusWidget(), view->searchField()) << "Tab comes round: " << names(stops);
      EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](const TabStop& stop) {
        return stop.name.contains(QLatin1String(article));
      })) << "the article is a stop: " << names(stops);
      EXPECT_EQ(stopsWithoutAMark(stops), "") << names(stops);
      // Tab on to the article, for the picture.
      const auto inArticle = [&] {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) return false;
        return QString::fromLatin1(focus->metaObject()->className()).contains(QLatin1String(article)) ||
               focus->objectName().contains(QLatin1String(article));
      };
      for (int presses = 0; presses < 20 && !inArticle(); ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        waitFor(inArticle, std::chrono::milliseconds(200));
      }
      saveScreenshot(window, QStringLiteral("keys-reader-%1-%2").arg(QLatin1String(article), QLatin1String(look.name)));
    };
    walk("preformatted");
    ui::HtmlArticleView* html = showWebArticle(*view, "house");
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(waitFor([&] { return html->pageLoaded() && html->webView()->isVisible(); }));
    keepActive(*view);
    walk("QQuickWidget");
    quit(delegate);
  }
}

// The reader window after a look-up: Tab from the search field round the window stops once at
// the search-mode picker, and its segment shows its mark, the chosen one (on its accent fill) too,
// either mode chosen.
TEST_F(KeyboardFocusReaderTest, TheSearchModePickersTabStopShowsItsFocus) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    std::unique_ptr<AppDelegate> delegate;
    ui::ReaderRootView* view = startWithHouse(look, delegate);
    ASSERT_NE(view, nullptr) << "the reader shows \"house\", its full-text indexes built";
    ui::SearchModePicker& picker = *view->searchPane()->modePicker();
    QWidget& window = delegate->readerWindow();
    for (const int chosen : {1, 0}) {
      SCOPED_TRACE(chosen);
      QTest::mouseClick(picker.segment(chosen), Qt::LeftButton);
      view->searchField()->setFocus(Qt::TabFocusReason);
      std::vector<TabStop> stops = testing::walkTabStops(window, 40);
      const std::string all = names(stops);
      std::erase_if(stops, [](const TabStop& s) { return !s.name.contains(QStringLiteral("reader.search-mode.")); });
      ASSERT_EQ(stops.size(), 1u) << "one stop for the picker: " << all;
      EXPECT_EQ(stopsWithoutAMark(stops), "");
      QApplication::focusWidget()->clearFocus();
      picker.findChild<QWidget*>(stops.front().name.section(QLatin1Char(' '), -1))->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      saveScreenshot(window, QStringLiteral("keys-reader-mode-%1-%2").arg(chosen).arg(QLatin1String(look.name)));
    }
    quit(delegate);
  }
}

// The reader over 30 copies of the Devil's Dictionary: a word's list has a section in each, far
// taller than the pane.
class LongResultListTest : public ReaderLibraryTest {
 protected:
  void SetUp() override {
    const fs::path devil = "/usr/share/dictd/devil.index";
    if (!fs::exists(devil)) TARNWICK_SKIP_OUTSIDE_CI("the Devil's Dictionary (dict-devil) is not installed");
    // Added by dictprobe for each case (the registrations name the copies' place).
    data_ = dir_.path() / "data";
    std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data_.string(), "add"};
    fs::create_directories(dir_.path() / "files");
    for (int i = 0; i < 30; ++i) {
      const fs::path copy = dir_.path() / "files" / ("devil" + std::to_string(i) + ".index");
      fs::copy_file(devil, copy);
      fs::copy_file("/usr/share/dictd/devil.dict.dz", dir_.path() / "files" / ("devil" + std::to_string(i) + ".dict.dz"));
      add.push_back(copy.string());
    }
    const auto added = tarnwick::testing::runTool(add);
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }
};

// The first section's title in sight: its row lies in the list's viewport, whole.
bool firstTitleInSight(ui::ResultList& list) {
  if (list.topLevelItemCount() == 0) return false;
  const QRect title = list.visualItemRect(list.topLevelItem(0));
  return title.isValid() && title.top() >= 0 && title.bottom() < list.viewport()->height();
}

// At 1024×600, a result list taller than its pane opens at its top: at a fresh start (the last
// query restored and looked up), and after End in a long list and a new search.
TEST_F(LongResultListTest, ALongResultListOpensAtItsTop) {
  // Words whose lists are taller than the pane at this size.
  const std::vector<std::string> words{"love", "hope"};
  std::vector<std::string> longWords;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    auto delegate = this->start();
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    // The reader at its smallest, as on a 1024 × 600 screen with a panel.
    ReaderWindow& window = delegate->readerWindow();
    window.resize(window.minimumSize());
    ASSERT_TRUE(waitFor([&] { return window.size() == window.minimumSize(); }));
    ui::ResultList& list = *view->resultList();
    if (start == 0) {
      for (const std::string& word : words) {
        submit(*view, QString::fromStdString(word));
        ASSERT_TRUE(showsResultsFor(*view, word));
        QApplication::processEvents();
        if (list.verticalScrollBar()->maximum() > 0) longWords.push_back(word);
      }
      ASSERT_GE(longWords.size(), 2u) << "two lists taller than the pane";
      submit(*view, QString::fromStdString(longWords[0]));
    }
    // At a fresh start the last query is looked up again.
    ASSERT_TRUE(showsResultsFor(*view, longWords[0]));
    QApplication::processEvents();
    EXPECT_TRUE(firstTitleInSight(list)) << "scrolled to " << list.verticalScrollBar()->value();
    // End, then a new search.
    list.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&list, Qt::Key_End);
    ASSERT_TRUE(waitFor([&] { return list.verticalScrollBar()->value() > 0; }));
    submit(*view, QString::fromStdString(longWords[1]));
    ASSERT_TRUE(showsResultsFor(*view, longWords[1]));
    QApplication::processEvents();
    EXPECT_TRUE(firstTitleInSight(list)) << "after End and a new search, scrolled to " << list.verticalScrollBar()->value();
    saveScreenshot(delegate->readerWindow(), QStringLiteral("keys-results-top-%1").arg(start));
    submit(*view, QString::fromStdString(longWords[0]));  // restored at the next start
    ASSERT_TRUE(showsResultsFor(*view, longWords[0]));
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
