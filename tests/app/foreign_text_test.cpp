// Foreign text in the window, as a hostile user would write it: a DSL dictionary titled
// `<img src=FIFO>Evil` whose article cross-references a word `<img src=FIFO>Evil`, a group of that
// name, and file and folder names that spell the same picture with `&#47;` for each "/". FIFO is a
// FIFO the test made and watches (tests/support/fifo_probe.h): markup would open it while it is
// laid out, on the UI thread. Every place that shows such a text — reader window, link banner,
// link popover, ribbon chip, settings' Library and Indexing panes with their sheets and
// confirmations, the dark colours sheet, the setup wizard — is made to paint and, where it has
// one, to show its tooltip; none may open the FIFO, and each shows the text exactly as written.
// The title ends in a right-to-left override (U+202E): where the program shows it as a title (the
// library and indexing panes, their sheets and questions, the ribbon, the article's header) the
// override shows as a symbol (U+FFFD) and the title sits between isolates (U+2068 … U+2069), so it
// cannot turn our words around.
// Screenshots of the ribbon and the Library pane with the hostile title: light, dark and right to
// left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "app/setup_host.h"
#include "app_launch.h"
#include "article/structured_link.h"
#include "fifo_probe.h"
#include "files.h"
#include "manager/dictionary_manager.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "session/reader_composition.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "temp_dir.h"
#include "ui/article/article_view.h"
#include "ui/chrome/dark_colors_sheet.h"
#include "ui/chrome/link_picker_presenter.h"
#include "ui/indexing/indexing_pane.h"
#include "ui/indexing/indexing_pane_view.h"
#include "ui/library/add_dictionaries_sheet.h"
#include "ui/library/group_editor_sheet.h"
#include "ui/library/library_pane.h"
#include "ui/library/library_pane_view.h"
#include "ui/reader/result_list.h"
#include "ui/settings/settings_window.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using testing::saveScreenshot;
using testing::shownText;
using testing::showToolTip;
using testing::waitFor;
using testing::withoutIsolates;

// Shows the settings tab that holds `pane` (a tab's page may hold its pane inside a scroll area).
void showTabOf(ui::SettingsWindow& settings, QWidget* pane) {
  QWidget* page = pane;
  while (page != nullptr && settings.tabs()->indexOf(page) < 0) page = page->parentWidget();
  settings.tabs()->setCurrentWidget(page);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// What `widget`, a label, shows once painted, the isolates around a foreign word included.
QString painted(QWidget* widget) {
  auto* label = qobject_cast<QLabel*>(widget);
  if (!label) return QStringLiteral("(no label)");
  label->grab();
  return shownText(*label);
}

QString isolatedText(const QString& text) { return QChar(0x2068) + text + QChar(0x2069); }

// What `widget`'s tooltip shows once painted.
QString toolTipShown(QWidget* widget) {
  if (!widget) return QStringLiteral("(no widget)");
  const QString shown = painted(showToolTip(*widget));
  QToolTip::hideText();
  return shown;
}

// What every label under `root` shows once painted, then its tooltip where it has one; a line each.
QString labelsShown(QWidget* root) {
  if (!root) return QStringLiteral("(nothing shown)");
  QString shown;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    shown += painted(label) + QLatin1Char('\n');
    if (!label->toolTip().isEmpty()) shown += toolTipShown(label) + QLatin1Char('\n');
  }
  return shown;
}

// Runs `open`, which waits in a message box of its own: what the box shows once painted; then
// the box is cancelled.
QString messageShown(const std::function<void()>& open) {
  QString shown = QStringLiteral("(no message box)");
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (!box || !box->isVisible()) continue;
      look.stop();
      shown = labelsShown(box);
      box->reject();
      return;
    }
  });
  look.start();
  open();
  return shown;
}

template <typename T>
T* child(QWidget* parent, const char* name) {
  return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

class ForeignTextTest : public ::testing::Test {
 protected:
  // The reader window of a new start, the article of "house" shown, the window active.
  static ui::ReaderRootView* showHouse(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    if (!waitForRootView(delegate, view)) return nullptr;
    delegate.readerWindow().activateWindow();
    if (!QTest::qWaitForWindowActive(&delegate.readerWindow())) return nullptr;
    QSignalSpy painted(view->articlePane(), &ui::ArticlePane::articleShown);
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("house"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    const bool shown = waitFor([&] { return static_cast<bool>(view->articlePane()->shownEntry()) && painted.count() > 0; });
    return shown ? view : nullptr;
  }

  void SetUp() override {
    hostile_ = "<img src=" + probe_.path().string() + ">Evil\u202E";
    // The same picture in a name: "/" cannot be part of one, its character reference can.
    std::string spelled = probe_.path().string();
    for (std::size_t at = 0; (at = spelled.find('/', at)) != std::string::npos;) spelled.replace(at, 1, "&#47;");
    spelledName_ = "<img src=" + spelled + ">Evil";
    folder_ = dir_ / spelledName_;
    fs::create_directories(folder_ / "new");
    const std::string dsl = "#NAME \"" + hostile_ +
                            "\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\nhouse\n"
                            "\t[m1]A building; see <<" + hostile_ + ">>.[/m]\n";
    // Two copies share an index; one is deleted before the start (unavailable); one is new.
    for (const fs::path& file : {dictionary(), folder_ / "twin.dsl", gone(), folder_ / "new" / (spelledName_ + ".dsl")}) {
      tarnwick::testing::writeText(file, dsl);
    }
    data_ = dir_ / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add",
                                                   dictionary().string(), (folder_ / "twin.dsl").string(), gone().string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    fs::remove(gone());
  }

  fs::path dictionary() const { return folder_ / "hostile.dsl"; }
  fs::path gone() const { return folder_ / (spelledName_ + ".dsl"); }

  tarnwick::testing::TempDir dir_;
  tarnwick::testing::FifoProbe probe_{dir_ / "picture.fifo"};
  std::string hostile_;
  std::string spelledName_;
  fs::path folder_;
  fs::path data_;
};

TEST_F(ForeignTextTest, EveryPlaceThatShowsForeignTextShowsItAsWrittenAndOpensNoPicture) {
  auto delegate = startApp(data_, false);
  ui::ReaderRootView* view = showHouse(*delegate);
  ASSERT_NE(view, nullptr);
  ReaderWindow& window = delegate->readerWindow();
  auto session = delegate->reader().coordinator()->currentSession();
  ASSERT_NE(session, nullptr);
  const auto dictionaries = session->manager()->dictionaries();
  ASSERT_EQ(dictionaries.size(), 2u);
  const dict::Uuid dictionaryID = dictionaries.front().id();
  const dict::Uuid groupID = session->manager()->createGroup(hostile_);
  session->manager()->addToGroup(dictionaryID, groupID);
  const QString hostile = qs(hostile_);
  const QString quoted = QStringLiteral("“") + hostile + QStringLiteral("”");
  // The title where it is shown as a title: its override a symbol.
  const QString visible = QString(hostile).replace(QChar(0x202E), QChar(0xFFFD));
  const QString visibleInQuotes = QStringLiteral("“") + isolatedText(visible) + QStringLiteral("”");

  // The settings window's Library and Indexing tabs, opened when first asked for.
  ui::SettingsWindow* settings = nullptr;
  const auto tab = [&](auto* pane) {
    showTabOf(*settings, pane);
    waitFor([&] { return pane->view() != nullptr && pane->view()->isVisible(); });
    return pane->view();
  };
  const auto openSettings = [&] {
    if (!settings) {
      settings = static_cast<ui::SettingsWindow*>(delegate->windows().open("settings"));
      settings->findChild<ui::LibraryPane*>()->setPicker(
          [&](QWidget*, ui::PickKind) { return std::vector<fs::path>{folder_ / "new"}; });
    }
    return settings;
  };
  const auto libraryPane = [&] { return tab(openSettings()->findChild<ui::LibraryPane*>()); };
  const auto indexingPane = [&] { return tab(openSettings()->findChild<ui::IndexingPane*>()); };
  const auto libraryRow = [&]() -> QWidget* {
    auto* list = libraryPane()->libraryList();
    return list->count() > 0 ? list->itemWidget(list->item(0)) : nullptr;
  };

  struct Sink {
    const char* place;
    std::function<QString()> show;  // makes the place paint; what it shows
    QStringList expected;           // parts of that, exactly as written (isolates only where named)
  };
  const Sink sinks[] = {
      {"the reader window and its article's header",
       [&] {
         window.grab();
         return labelsShown(&window);
       },
       {QStringLiteral("house  ") + visible + QLatin1Char('\n')}},
      {"a ribbon chip's tooltip",
       [&] { return toolTipShown(child<QWidget>(view, "ribbon.chip")); },
       {QStringLiteral("Mute ") + visibleInQuotes + QStringLiteral(" for this search session")}},
      {"a result list header's tooltip",
       [&] {
         QTreeWidgetItem* section = view->resultList()->topLevelItem(0);
         return section ? tarnwick::testing::shownToolTip(section->toolTip(0)) : QStringLiteral("(no section)");
       },
       {isolatedText(visible) + QStringLiteral(" · DSL")}},
      {"the link popover's title",
       [&] {
         lookup::LinkDisambiguation menu;
         menu.kind = lookup::LinkDisambiguation::Dictionaries{};
         menu.id = dict::Uuid::random();
         menu.word = hostile_;
         lookup::LinkOption option;
         option.id = dict::Uuid::random();
         option.headword = hostile_;
         option.sourceTitle = hostile_;
         menu.options = {option, option};
         menu.options.back().id = dict::Uuid::random();
         auto* picker = view->linkPicker();
         picker->hover(hostile_, window.mapToGlobal(QPoint(200, 200)), "en",
                       [menu](const std::string&, auto done) { done(menu); }, [](const auto&, const auto&) {});
         const bool shown = waitFor([&] { return picker->isHoverPopover() && picker->popover()->isVisible(); });
         const QString text = shown ? painted(picker->popover()->findChild<QLabel*>()) : QStringLiteral("(no popover)");
         picker->close();
         return text;
       },
       {visible}},
      {"the link-fallback banner",
       [&] {
         auto* browser = view->articlePane()->articleView()->findChild<QTextBrowser*>();
         if (!browser) return QStringLiteral("(no article)");
         int position = -1;
         for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
           for (auto it = block.begin(); !it.atEnd() && position < 0; ++it) {
             const auto link = article::parseStructuredLink(it.fragment().charFormat().anchorHref().toStdString());
             const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
             if (reference && reference->word == hostile_) position = it.fragment().position() + 2;
           }
         }
         if (position < 0) return QStringLiteral("(no link)");
         QTextCursor cursor(browser->document());
         cursor.setPosition(position);
         QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, browser->cursorRect(cursor).center());
         auto* banner = child<QWidget>(view, "reader.link-fallback");
         if (!waitFor([&] { return banner->isVisible(); })) return QStringLiteral("(no banner)");
         return painted(banner->findChild<QLabel*>());
       },
       {QStringLiteral("No entry for ") + visibleInQuotes + QStringLiteral(" in ") + visibleInQuotes + QStringLiteral(".")}},
      {"a library row",
       [&] {
         QWidget* row = libraryRow();
         return labelsShown(row) + toolTipShown(child<QWidget>(row, "library.darkColors")) + QLatin1Char('\n') +
                toolTipShown(child<QWidget>(row, "library.remove"));
       },
       {visible + QLatin1Char('\n'), qs(dictionary().string()) + QLatin1Char('\n'),
        isolatedText(visible) + QStringLiteral(" · DSL\n"),
        QStringLiteral("Edit ") + isolatedText(visible) + QStringLiteral("'s dark-mode article colors\n"),
        QStringLiteral("Remove ") + isolatedText(visible) + QStringLiteral(" from the library")}},
      {"the removal's confirmation",
       [&] {
         auto* remove = child<QAbstractButton>(libraryRow(), "library.remove");
         return messageShown([&] { remove->click(); });
       },
       {QStringLiteral("Remove ") + visibleInQuotes + QStringLiteral(" from the library?")}},
      {"an unavailable registration",
       [&] {
         auto* remove = child<QPushButton>(libraryPane(), "library.removeRegistration");
         return labelsShown(remove ? remove->parentWidget() : nullptr);
       },
       // Its file name (whole in its tooltip), its path and why it could not be loaded (the name
       // isolated in our sentence, cut in its middle: a word that long cannot wrap).
       {qs(gone().filename().string()) + QLatin1Char('\n'), qs(gone().string()) + QLatin1Char('\n'),
        QStringLiteral("The file “") + QChar(0x2068) + qs(gone().filename().string()).left(8),
        qs(gone().filename().string()).right(8) + QChar(0x2069) + QStringLiteral("” could not be found.\n")}},
      {"a group chip",
       [&] { return toolTipShown(child<QWidget>(libraryPane(), "library.groupChip")); },
       {QStringLiteral("Edit ") + visibleInQuotes}},
      {"the group editor",
       [&] {
         auto* library = libraryPane();
         library->editGroup(groupID);
         auto* editor = library->groupEditor();
         if (!editor || !waitFor([&] { return editor->isVisible(); })) return QStringLiteral("(no editor)");
         const QString shown = editor->findChild<QLineEdit*>()->text() + QLatin1Char('\n') + labelsShown(editor);
         editor->reject();
         return shown;
       },
       // The name being edited as it is; the member's row as a title is shown.
       {hostile + QLatin1Char('\n'), QLatin1Char('\n') + visible + QLatin1Char('\n')}},
      {"the add sheet",
       [&] {
         auto* library = libraryPane();
         library->addFolder();
         ui::AddDictionariesSheet* sheet = nullptr;
         if (!waitFor([&] { return (sheet = library->addSheet()) && !sheet->visibleNames().isEmpty(); })) {
           return QStringLiteral("(no sheet)");
         }
         const QString shown = labelsShown(sheet);
         sheet->reject();
         return shown;
       },
       {qs(spelledName_) + QStringLiteral(".dsl\n"), qs((folder_ / "new").string()) + QLatin1Char('\n'),
        // The status cuts a long title in its middle, as plain text; the tooltip holds it whole.
        QStringLiteral("Duplicate of \u2068<img s"), visible.right(5) + QChar(0x2069) + QLatin1Char('\n'),
        QStringLiteral("Same content as ") + visibleInQuotes + QStringLiteral(" — tick to add a second copy anyway")}},
      {"the dark colours sheet's title",
       [&] {
         auto* library = libraryPane();
         library->editDarkColors(dictionaryID);
         auto* sheet = library->findChild<ui::chrome::DarkColorsSheet*>();
         const QString shown = painted(child<QLabel>(sheet, "dark.dictionary"));
         if (sheet) sheet->reject();
         return shown;
       },
       {visible}},
      {"the dark colours sheet's selectors",
       [&] {
         ui::chrome::DarkColorsInput input{hostile_, "key", ".gloss" + hostile_ + " { color: #555555 }",
                                           dictionaries.front().source(), "201E16"};
         runtime::Observable<std::string> locale{std::string("en")};
         ui::chrome::DarkColorsSheet sheet(std::move(input),
                                           reader::ArticleColorStore(session::lookupViewModelOf(session)->defaults()),
                                           delegate->pool(), locale, &window);
         QSignalSpy analyzed(&sheet, &ui::chrome::DarkColorsSheet::analyzed);
         sheet.show();
         if (!waitFor([&] { return analyzed.count() > 0; })) return QStringLiteral("(no analysis)");
         const QString shown = labelsShown(&sheet);
         sheet.reject();
         return shown;
       },
       {QStringLiteral("\n.gloss") + visible + QLatin1Char('\n')}},
      {"the Indexing pane", [&] { return labelsShown(indexingPane()); }, {visible + QLatin1Char('\n')}},
      {"an index removal's confirmation",
       [&] {
         auto* indexing = indexingPane();
         for (const auto& card : indexing->model()->cards.get()) {
           if (card.dictID == dictionaryID && card.type) return messageShown([&] { indexing->removeIndex(card); });
         }
         return QStringLiteral("(no card)");
       },
       {QStringLiteral(" index for ") + visibleInQuotes + QStringLiteral("?"),
        QStringLiteral("shared with 1 other dictionary (") + isolatedText(visible) + QStringLiteral(")")}},
      {"the setup wizard's last step",
       [&] {
         delegate->setup().menuAction()->trigger();
         auto* setup = delegate->setup().window();
         if (!setup) return QStringLiteral("(no wizard)");
         setup->setReduceMotion(true);
         using setup::SetupStep;
         const std::pair<SetupStep, const char*> steps[] = {{SetupStep::welcome, "host.setup.start"},
                                                            {SetupStep::language, "host.setup.continue.language"},
                                                            {SetupStep::wordNet, "host.setup.skip-step"},
                                                            {SetupStep::local, "host.setup.skip-step"}};
         for (const auto& [step, button] : steps) {
           QPushButton* next = nullptr;
           if (!waitFor([&, step = step, button = button] {
                 return setup->settledStep() == step && (next = child<QPushButton>(setup, button)) && next->isVisible();
               })) {
             return QStringLiteral("(no ") + QLatin1String(button) + QLatin1Char(')');
           }
           next->click();
         }
         QLabel* title = nullptr;
         waitFor([&] { return (title = child<QLabel>(setup, "host.setup.ready.title")) != nullptr; });
         const QString shown = painted(title);
         setup->close();
         return shown;
       },
       {visible}},
  };
  for (const Sink& sink : sinks) {
    SCOPED_TRACE(sink.place);
    const QString shown = sink.show();
    for (const QString& part : sink.expected) {
      EXPECT_TRUE(shown.contains(part) || withoutIsolates(shown).contains(part))
          << part.toStdString() << " in " << shown.toStdString();
    }
    EXPECT_EQ(probe_.opens(), 0) << "the picture named in the text was opened";
    probe_.reset();
  }
}

TEST_F(ForeignTextTest, TheHostileTitleInTheRibbonAndTheLibraryPaneLightDarkAndRightToLeft) {
  struct Look {
    const char* name;
    std::optional<std::string> language;
    HostTheme theme;
  };
  for (const Look& look : {Look{"light", std::nullopt, HostTheme::light}, Look{"dark", std::nullopt, HostTheme::dark},
                           Look{"rtl", "he", HostTheme::light}}) {
    SCOPED_TRACE(look.name);
    auto delegate = startApp(data_, false, look.language);
    ui::ReaderRootView* view = showHouse(*delegate);
    ASSERT_NE(view, nullptr);
    delegate->appearance().select(look.theme);
    auto session = delegate->reader().coordinator()->currentSession();
    if (session->manager()->groups().empty()) session->manager()->createGroup(hostile_);
    ASSERT_TRUE(waitFor([&] { return child<QWidget>(view, "controls.group")->isVisible(); }));
    const QString suffix = QLatin1Char('-') + QLatin1String(look.name);
    ASSERT_TRUE(waitFor([&] { return view->findChild<QWidget*>("ribbon.chip") != nullptr; }));
    saveScreenshot(delegate->readerWindow(), "foreign-text-reader" + suffix);
    QLabel* tip = showToolTip(*view->findChild<QWidget*>("ribbon.chip"));
    ASSERT_NE(tip, nullptr);
    saveScreenshot(*tip, "foreign-text-ribbon-tooltip" + suffix);
    QToolTip::hideText();
    auto* settings = static_cast<ui::SettingsWindow*>(delegate->windows().open("settings"));
    auto* library = settings->findChild<ui::LibraryPane*>();
    showTabOf(*settings, library);
    ASSERT_TRUE(waitFor([&] { return library->view() && library->view()->libraryList()->count() == 2; }));
    saveScreenshot(*settings, "foreign-text-library" + suffix);
    EXPECT_EQ(probe_.opens(), 0);
    settings->close();
    delegate->appearance().select(HostTheme::light);
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
}

}  // namespace
}  // namespace tarnwick::app
