// The reader window in the user's language and direction, with foreign words that look like our
// own syntax: a small DSL dictionary titled "C++ & R&D Words (2nd ed.)" whose headword holds
// "%2"…"%5", in a group named "R&D"; and the Debian library under a Hebrew interface. Checks what
// the user reads: the article header shows the headword and title as written, the group's button
// and menu show "R&D" (no mnemonic), shortcuts name their keys in the interface language, the
// theme picker fits its German titles after a switch, Qt's own dialogs and buttons follow the
// interface language (Qt's translations, Debian's qt6-translations-l10n), and right to left the
// back, forward and submit arrows point the reading way and foreign titles are isolated. Screenshots: light, dark,
// right to left.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "runtime/log.h"
#include "files.h"
#include "manager/dictionary_manager.h"
#include "reader_library.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "ui/reader/reader_symbols.h"
#include "ui/settings/settings_window.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::shownText;

const QChar kFsi(0x2068);
const QChar kPdi(0x2069);

using testing::withoutIsolates;

// The text a button or menu entry paints: "&&" is one "&"; a lone "&" marks a mnemonic.
QString paintedButtonText(const QString& text) {
  QString shown;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return withoutIsolates(shown);
}

// Whether `button` shows the reader symbol `name` (as drawn in the application palette).
bool showsSymbol(QToolButton* button, const char* name) {
  if (!button) return false;
  const QSize size = button->iconSize();
  const auto tone = static_cast<ui::SymbolTone>(button->property("readerSymbolTone").toInt());
  return button->icon().pixmap(size).toImage() ==
         ui::ReaderSymbols::buttonIcon(QString::fromLatin1(name), tone).pixmap(size).toImage();
}

// Switches the application to the dark theme and waits until the reader window shows it.
void turnDark(AppDelegate& delegate, ui::ReaderRootView& view) {
  delegate.appearance().select(HostTheme::dark);
  waitFor([&] {
    return delegate.readerWindow().palette().color(QPalette::Window).lightness() < 128 &&
           view.articlePane()->backgroundColor().lightness() < 128;
  });
}

class ForeignWordsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dictionary = dir_.path() / "words.dsl";
    tarnwick::testing::writeText(
        dictionary, "#NAME \"" + std::string(kTitle) +
                        "\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n" + kHeadword +
                        "\n\t[m1]A word with per cent signs.[/m]\n");
    data_ = dir_.path() / "data";
    const auto added = tarnwick::testing::runTool(
        {DICTPROBE_BINARY, "library", "--data", data_.string(), "add", dictionary.string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  static constexpr const char* kTitle = "C++ & R&D Words (2nd ed.)";
  static constexpr const char* kHeadword = "50%2 off %3%4%5";
  tarnwick::testing::TempDir dir_;
  fs::path data_;
};

TEST_F(ForeignWordsWindowTest, HeadwordsTitlesAndGroupNamesShowAsWrittenOnHeadersButtonsAndMenus) {
  auto delegate = startApp(data_, false);
  ui::ReaderRootView* view = nullptr;
  ASSERT_TRUE(waitForRootView(*delegate, view));
  auto session = delegate->reader().coordinator()->currentSession();
  ASSERT_NE(session, nullptr);
  const auto dictionaries = session->manager()->dictionaries();
  ASSERT_EQ(dictionaries.size(), 1u);
  const dict::Uuid group = session->manager()->createGroup("R&D");
  session->manager()->addToGroup(dictionaries.front().id(), group);

  view->searchField()->setFocus();
  QTest::keyClicks(view->searchField(), QString::fromUtf8(kHeadword));
  QTest::keyClick(view->searchField(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(view->articlePane()->shownEntry()); }));
  auto* header = view->findChild<QLabel*>("reader.article-header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(withoutIsolates(shownText(*header)).simplified(),
            QString::fromUtf8(kHeadword) + QStringLiteral(" ") + QString::fromUtf8(kTitle));

  auto* button = view->findChild<QToolButton*>("controls.group");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(
      waitFor([&] { return button->isVisible() && button->menu() && !button->menu()->actions().isEmpty(); }));
  // The menu lists the group as written; choosing it puts it on the button, as written.
  QAction* chosen = nullptr;
  QStringList entries;
  for (QAction* action : button->menu()->actions()) {
    entries << paintedButtonText(action->text());
    EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
    if (paintedButtonText(action->text()) == QStringLiteral("R&D  (1)")) chosen = action;
  }
  ASSERT_NE(chosen, nullptr) << entries.join(QLatin1Char('|')).toStdString();
  chosen->trigger();
  ASSERT_TRUE(waitFor([&] { return paintedButtonText(button->text()) == QStringLiteral("R&D"); }))
      << button->text().toStdString();
  EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << "no Alt+D taken from a group's name";
  saveScreenshot(delegate->readerWindow(), "foreign-words-light");
  turnDark(*delegate, *view);
  saveScreenshot(delegate->readerWindow(), "foreign-words-dark");
}

class InterfaceLanguageWindowTest : public ReaderLibraryTest {};

TEST_F(InterfaceLanguageWindowTest, RightToLeftArrowsPointTheReadingWayAndForeignTitlesAreIsolated) {
  struct Case {
    const char* language;
    const char* back;
    const char* forward;
    const char* submit;
  };
  for (const Case& c : {Case{"en", "chevron.backward", "chevron.forward", "arrow.right"},
                        Case{"he", "chevron.forward", "chevron.backward", "arrow.left"}}) {
    SCOPED_TRACE(c.language);
    auto delegate = start(c.language);
    ui::ReaderRootView* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    // (the classic style, whose submit symbol is the arrow)
    delegate->reader().setIconStyle(session::ReaderIconStyle::classic);
    ASSERT_TRUE(waitFor([&] { return view->iconStyle() == session::ReaderIconStyle::classic; }));
    submit(*view, QStringLiteral("house"));
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    EXPECT_TRUE(showsSymbol(view->findChild<QToolButton*>("reader.back"), c.back));
    EXPECT_TRUE(showsSymbol(view->findChild<QToolButton*>("reader.forward"), c.forward));
    EXPECT_TRUE(showsSymbol(view->findChild<QToolButton*>("reader.submit-search"), c.submit));
    // The dictionaries' titles in the results and the header keep their own direction: each
    // stands between isolates, so "WordNet (r) 3.0 (2006)" keeps its closing bracket at its end.
    QTreeWidget* results = view->resultList();
    ASSERT_GT(results->topLevelItemCount(), 0);
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
      const QString title = results->topLevelItem(i)->text(0);
      EXPECT_TRUE(title.startsWith(kFsi) && title.endsWith(kPdi)) << title.toStdString();
    }
    auto* header = view->findChild<QLabel*>("reader.article-header");
    ASSERT_NE(header, nullptr);
    const QString title = QString::fromStdString(view->articlePane()->shownEntry()->sourceTitle);
    EXPECT_TRUE(shownText(*header).contains(kFsi + title + kPdi)) << shownText(*header).toStdString();
    if (QString::fromLatin1(c.language) == QLatin1String("he")) {
      saveScreenshot(delegate->readerWindow(), "interface-language-rtl-light");
      turnDark(*delegate, *view);
      saveScreenshot(delegate->readerWindow(), "interface-language-rtl-dark");
    }
    quit(delegate);
  }
}

TEST_F(InterfaceLanguageWindowTest, ShortcutsNameTheirKeysInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* quit;
    const char* back;
  };
  for (const Case& c : {Case{"en", "Ctrl+Q", "Alt+Left"}, Case{"de", "Strg+Q", "Alt+Links"},
                        Case{"he", "Ctrl+Q", "Alt+שמאלה"}}) {
    SCOPED_TRACE(c.language);
    auto delegate = start(c.language);
    ui::ReaderRootView* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    // What the File menu shows beside Quit.
    QString quitShortcut;
    for (QAction* action : delegate->readerWindow().findChildren<QAction*>()) {
      if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q))
        quitShortcut = action->shortcut().toString(QKeySequence::NativeText);
    }
    EXPECT_EQ(quitShortcut, QString::fromUtf8(c.quit));
    auto* back = view->findChild<QToolButton*>("reader.back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->toolTip().contains(QString::fromUtf8(c.back))) << back->toolTip().toStdString();
    quit(delegate);
  }
}

TEST_F(InterfaceLanguageWindowTest, TheThemePickerFitsItsTitlesAfterASwitchToGerman) {
  auto delegate = start("en");
  ASSERT_NE(rootView(*delegate), nullptr);
  auto* settings = static_cast<ui::SettingsWindow*>(delegate->windows().open("settings"));
  ASSERT_NE(settings, nullptr);
  auto* themes = settings->findChild<QComboBox*>("host.appearance.theme");
  ASSERT_NE(themes, nullptr);
  for (int i = 0; i < settings->tabs()->count() && !themes->isVisible(); ++i)
    settings->tabs()->setCurrentIndex(i);
  ASSERT_TRUE(waitFor([&] { return themes->isVisible(); }));
  delegate->language().select(shell::HostLanguage::german);
  ASSERT_TRUE(waitFor([&] { return themes->itemText(1) == QStringLiteral("Dunkel"); }));
  // The room the closed picker gives its title, once laid out again.
  const auto room = [&] {
    QStyleOptionComboBox option;
    option.initFrom(themes);
    option.editable = false;
    return themes->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, themes)
        .width();
  };
  for (int i = 0; i < themes->count(); ++i) {
    const int needed = themes->fontMetrics().horizontalAdvance(themes->itemText(i));
    EXPECT_TRUE(waitFor([&] { return room() >= needed; }, std::chrono::seconds(5)))
        << themes->itemText(i).toStdString() << " needs " << needed << " pixels, has " << room();
  }
  saveScreenshot(*settings, "theme-picker-german");
  quit(delegate);
}

// Qt's file dialog (its own, not the desktop's) and standard buttons speak the interface
// language, and one left open follows a change of it.
TEST_F(InterfaceLanguageWindowTest, QtsOwnDialogsAndButtonsFollowTheInterfaceLanguage) {
  auto delegate = start("en");
  ASSERT_NE(rootView(*delegate), nullptr);
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  auto* lookIn = dialog.findChild<QLabel*>("lookInLabel");
  auto* types = dialog.findChild<QLabel*>("fileTypeLabel");
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_TRUE(lookIn && types && buttons);
  struct Case {
    shell::HostLanguage language;
    const char* lookIn;
    const char* types;
    const char* cancel;
  };
  for (const Case& c : {Case{shell::HostLanguage::english, "Look in:", "Files of type:", "Cancel"},
                        Case{shell::HostLanguage::french, "Voir dans :", "Fichiers de type :", "Annuler"},
                        Case{shell::HostLanguage::german, "Suchen in:", "Dateien des Typs:", "Abbrechen"},
                        Case{shell::HostLanguage::hebrew, nullptr, nullptr, "ביטול"},
                        Case{shell::HostLanguage::english, "Look in:", "Files of type:", "Cancel"}}) {
    SCOPED_TRACE(c.cancel);
    delegate->language().select(c.language);
    const QString cancel = QString::fromUtf8(c.cancel);
    EXPECT_TRUE(waitFor([&] { return buttons->button(QDialogButtonBox::Cancel)->text() == cancel; }))
        << buttons->button(QDialogButtonBox::Cancel)->text().toStdString();
    if (c.lookIn) {
      EXPECT_EQ(lookIn->text(), QString::fromUtf8(c.lookIn));
      EXPECT_EQ(types->text(), QString::fromUtf8(c.types));
    }
    // A dialog made now starts in the language too.
    QDialogButtonBox fresh(QDialogButtonBox::Cancel);
    EXPECT_EQ(fresh.button(QDialogButtonBox::Cancel)->text(), cancel);
    if (c.language == shell::HostLanguage::french) saveScreenshot(dialog, "qt-file-dialog-french");
    if (c.language == shell::HostLanguage::hebrew) saveScreenshot(dialog, "qt-file-dialog-rtl");
  }
  dialog.close();
  quit(delegate);
}

// A language asked for at launch that is not one of the twenty is refused aloud: the log (which
// writes to the terminal) says so and names the language used, and the menus are in it.
TEST(LaunchLanguageTest, ALanguageNotOfferedIsNamedAndEnglishIsUsed) {
  tarnwick::testing::TempDir dir;
  std::mutex mutex;  // the sink is called on any thread
  std::vector<std::string> lines;
  const auto previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    const std::lock_guard lock(mutex);
    lines.emplace_back(record.message);
  });
  auto delegate = startApp(dir.path() / "data", false, "ar");
  runtime::setLogSink(previous);
  std::unique_lock lock(mutex);
  const std::vector<std::string> logged = lines;
  lock.unlock();
  const auto said = std::find_if(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("\"ar\" is not available") != std::string::npos;
  });
  ASSERT_NE(said, logged.end()) << "no line says the language is not available";
  EXPECT_NE(said->find("English (en)"), std::string::npos) << *said;
  EXPECT_EQ(delegate->language().locale(), "en");
  EXPECT_EQ(delegate->readerWindow().helpMenu()->title(), QStringLiteral("&Help"));
  quitApp(delegate);
}

}  // namespace
}  // namespace tarnwick::app
