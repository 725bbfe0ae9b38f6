// The Library pane over a real reader on an empty data folder: "Add Folder…" (an injected
// picker) over a tree of Debian dictionaries with a FIFO, a device link and a link loop lists the
// candidates with formats and sizes; adding them shows rows that persist in Registry.sqlite; the
// switch disables a dictionary and the scope follows; removing one deletes its row and index
// folder; "Suggest from Languages" forms the FreeDict pairs' groups; the group editor reorders
// and keeps a member that is not loaded; on a full disk every change the pane or the group editor
// makes says why, in the log too, and changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "chrome_test_support.h"
#include "dictd_sample.h"
#include "library/library_store.h"
#include "l10n/localizer.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "qt_test_support.h"
#include "runtime/log.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "shell/host_language.h"
#include "shell/language_controller.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "ui/chrome/dictionary_ribbon.h"
#include "ui/foreign_text.h"
#include "ui/library/add_dictionaries_sheet.h"
#include "ui/library/group_editor_sheet.h"
#include "ui/library/library_pane.h"
#include "ui/library/library_pane_view.h"
#include "ui/library/pane_texts.h"
#include "ui/setting_write_notice.h"
#include "installed.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using testing::waitFor;

class LibraryPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"devil", "elements", "freedict-deu-eng", "freedict-eng-deu"}) {
      if (!fs::exists(fs::path("/usr/share/dictd") / (std::string(name) + ".index"))) TARNWICK_SKIP_OUTSIDE_CI(name << " is missing");
    }
    testing::useLook(false);
    tree_ = dir_ / "Dictionaries";
    fs::create_directories(tree_ / "dictd");
    for (const char* name : {"devil", "elements", "freedict-deu-eng", "freedict-eng-deu"}) {
      for (const char* ext : {".index", ".dict.dz"}) {
        fs::create_symlink(fs::path("/usr/share/dictd") / (std::string(name) + ext), tree_ / "dictd" / (std::string(name) + ext));
      }
    }
    ::mkfifo((tree_ / "waiting.dsl").c_str(), 0600);
    fs::create_symlink("/dev/zero", tree_ / "zero.dsl");
    fs::create_directory_symlink(tree_, tree_ / "dictd" / "loop");
    data_ = dir_ / "data";
  }

  void TearDown() override {
    delete pane_;
    if (delegate_) stop();
  }

  LibraryPaneView* start() {
    app::AppOptions options;
    options.dataFolder = data_;
    options.trayAvailable = [] { return false; };
    options.watchPortal = false;
    delegate_ = std::make_unique<app::AppDelegate>(std::move(options));
    delegate_->didFinishLaunching();
    pane_ = new LibraryPane(delegate_->reader().coordinator());
    pane_->setPicker([this](QWidget*, PickKind kind) {
      ++picks_;
      lastKind_ = kind;
      return std::vector<fs::path>{tree_};
    });
    pane_->resize(720, 640);
    pane_->show();
    EXPECT_TRUE(waitFor([&] { return pane_->view() != nullptr && delegate_->reader().lifecycle().isActive(); }));
    return pane_->view();
  }

  void stop() {
    bool stopped = false;
    delegate_->reader().deactivateAndWait([&](bool) { stopped = true; });
    waitFor([&] { return stopped; });
    delegate_.reset();
  }

  // Starts the pane, adds what `folder` holds (`count` dictionaries), then stops and closes it.
  void registerAndClose(const fs::path& folder, std::size_t count) {
    LibraryPaneView* view = start();
    ASSERT_NE(view, nullptr);
    view->validatePicked({folder});
    ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
    view->addSheet()->add();
    ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == count; }, std::chrono::seconds(120)));
    stop();
    delete pane_;
    pane_ = nullptr;
  }

  std::shared_ptr<session::ReaderSession> session() { return delegate_->reader().lifecycle().currentSession(); }

  static std::size_t loadedCount(const LibraryPaneView& view) {
    const auto sources = view.viewModel()->published().loadedSources.get();
    return sources ? sources->size() : 0;
  }

  // The loaded dictionary of this file name.
  static runtime::Uuid idOf(const LibraryPaneView& view, std::string_view fileName) {
    for (const auto& d : *view.viewModel()->published().loadedSources.get()) {
      if (d.sourceURL() && d.sourceURL()->filename() == fileName) return d.id();
    }
    ADD_FAILURE() << "no dictionary " << fileName;
    return runtime::Uuid::random();
  }

  void screenshots(QWidget& widget, const QString& name) {
    testing::saveLookScreenshots(widget, name, [&](bool rtl) {
      if (pane_ && pane_->view()) pane_->view()->viewModel()->setUiLocale(rtl ? "he" : "en");
    });
  }

  tarnwick::testing::TempDir dir_;
  fs::path tree_;
  fs::path data_;
  std::unique_ptr<app::AppDelegate> delegate_;
  LibraryPane* pane_ = nullptr;
  int picks_ = 0;
  PickKind lastKind_ = PickKind::files;
};

// Whether a text shown to the user holds a line feed or a direction control (as it came).
bool turns(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == 0x202E || u == 0x202D || u == 0x2066 || u == 0x2067) return true;
  }
  return false;
}
bool breaksOrTurns(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n' || u == 0x202E || u == 0x202D || u == 0x2066 || u == 0x2067) return true;
  }
  return false;
}

// `widget`'s place in `viewport`'s coordinates.
QRect placeIn(const QWidget& widget, const QWidget& viewport) { return {widget.mapTo(&viewport, QPoint(0, 0)), widget.size()}; }

// Lays out everything pending, the item views' delayed layouts too.
void settle() {
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

// Dictionaries and group members move with the keyboard as with the mouse: Alt+Down and Alt+Up
// move the selected row a place and report the new order; at an end nothing moves; a plain arrow
// only moves the selection.
TEST(ReorderableListTest, AltUpAndAltDownMoveTheSelectedRow) {
  panes::ReorderableList list;
  list.addItems({"a", "b", "c"});
  int reordered = 0;
  list.onReordered = [&] { ++reordered; };
  list.show();
  const auto order = [&] {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out.join("");
  };
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* order;
    int reordered;
    const char* selected;
  };
  list.setCurrentRow(0);
  for (const Step& step : {Step{Qt::Key_Down, Qt::AltModifier, "bac", 1, "a"}, Step{Qt::Key_Down, Qt::AltModifier, "bca", 2, "a"},
                           Step{Qt::Key_Down, Qt::AltModifier, "bca", 2, "a"}, Step{Qt::Key_Up, Qt::AltModifier, "bac", 3, "a"},
                           Step{Qt::Key_Up, Qt::NoModifier, "bac", 3, "b"}, Step{Qt::Key_Up, Qt::AltModifier, "bac", 3, "b"}}) {
    QTest::keyClick(&list, step.key, step.modifiers);
    EXPECT_EQ(order(), step.order);
    EXPECT_EQ(reordered, step.reordered);
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems().front()->text(), step.selected);
  }
  EXPECT_TRUE(panes::ReorderableList::withMoveKeys("Drag").startsWith("Drag (Alt+"));
}

TEST_F(LibraryPaneTest, AddFolderReviewsAddsPersistsDisablesAndRemoves) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  screenshots(*pane_, "library-pane-empty");

  view->addFolder();
  EXPECT_EQ(lastKind_, PickKind::folder);
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && view->addSheet()->visibleNames().size() == 4; }));
  AddDictionariesSheet* sheet = view->addSheet();
  EXPECT_EQ(sheet->visibleNames(),
            (QStringList{"devil.index", "elements.index", "freedict-deu-eng.index", "freedict-eng-deu.index"}))
      << "the FIFO, the device link and the loop are passed over";
  EXPECT_EQ(sheet->summary(), "4 selected · 4 found");
  EXPECT_EQ(sheet->addLabel(), "Add (4)");
  const auto candidates = view->candidateScan().candidates();
  ASSERT_EQ(candidates.size(), 4u);
  EXPECT_EQ(candidates[0].formatName, "DictD");
  EXPECT_TRUE(sheet->metadataText(candidates[0]).contains(" kB · ")) << sheet->metadataText(candidates[0]).toStdString();
  // Each candidate as the library will show it: its title, the size of its data (not of its
  // index) and the library's own headword count, written the same way (grouped digits).
  QStringList sheetTitles, sheetCounts;
  for (const auto& candidate : candidates) {
    sheetTitles << QString::fromStdString(candidate.title.value_or("(none)"));
    sheetCounts << sheet->metadataText(candidate).section(QStringLiteral(" · "), 1).section(' ', 0, 0);
    const fs::path data = fs::path(candidate.url).replace_extension(".dict.dz");
    EXPECT_EQ(candidate.byteSize, static_cast<std::int64_t>(fs::file_size(data))) << data;
  }

  screenshots(*sheet, "library-add-sheet");
  sheet->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 4; }, std::chrono::seconds(120)));
  EXPECT_TRUE(view->candidateScan().isClosed());
  EXPECT_TRUE(waitFor([&] { return view->libraryList()->count() == 4; }));
  QStringList libraryTitles, libraryCounts;
  for (auto* title : view->findChildren<FittedForeignLabel*>(QStringLiteral("library.title")))
    if (title->isVisible()) libraryTitles << title->fullText();
  for (QLabel* meta : view->findChildren<QLabel*>(QStringLiteral("library.meta")))
    if (meta->isVisible()) libraryCounts << meta->text().section(QStringLiteral(" · "), 1).section(' ', 0, 0);
  sheetTitles.sort();
  sheetCounts.sort();
  libraryTitles.sort();
  libraryCounts.sort();
  EXPECT_EQ(sheetTitles, libraryTitles);
  EXPECT_EQ(sheetCounts, libraryCounts);
  screenshots(*pane_, "library-pane");

  // A second review of the same folder: everything is already added.
  view->addFolder();
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  EXPECT_EQ(view->addSheet()->summary(), "0 selected · 4 found · 4 already added");
  EXPECT_FALSE(view->addSheet()->canAdd());
  view->addSheet()->reject();
  EXPECT_TRUE(view->candidateScan().isClosed());

  // The button that removes the selected rows counts them in words that fit one as well as several.
  auto* removeSelected = pane_->findChild<QPushButton*>("library.removeSelected");
  ASSERT_NE(removeSelected, nullptr);
  struct Counted {
    const char* language;
    int rows;
    const char* text;
  };
  for (const Counted& c : {Counted{"en", 1, "Remove 1 Selected"}, Counted{"fr", 1, "Retirer la sélection (1)"},
                           Counted{"fr", 2, "Retirer la sélection (2)"}, Counted{"de", 1, "Auswahl entfernen (1)"},
                           Counted{"es", 1, "Quitar la selección (1)"}, Counted{"pt", 1, "Remover a seleção (1)"}}) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.rows));
    view->viewModel()->setUiLocale(c.language);
    ASSERT_TRUE(waitFor([&] { return view->libraryList()->count() == 4; }));
    view->libraryList()->clearSelection();
    for (int row = 0; row < c.rows; ++row) view->libraryList()->item(row)->setSelected(true);
    EXPECT_TRUE(waitFor([&] { return removeSelected->text() == QString::fromUtf8(c.text); }))
        << removeSelected->text().toStdString();
    if (std::string(c.language) == "fr" && c.rows == 1) {
      // The counted text follows the selection at once; the pane's other texts come with the
      // language's queued signal: the screenshot waits for them.
      (void)waitFor([&] { return pane_->findChild<QPushButton*>("library.addFiles")->text() != QStringLiteral("Add Files…"); });
      testing::saveScreenshot(*pane_, "library-pane-selected-french");
    }
  }
  view->libraryList()->clearSelection();
  view->viewModel()->setUiLocale("en");

  // The switch: the dictionary leaves the scope.
  const auto devil = idOf(*view, "devil.index");
  view->setDictionaryEnabled(devil, false);
  const auto scope = view->viewModel()->activeScope();
  EXPECT_TRUE(std::none_of(scope.begin(), scope.end(), [&](const auto& d) { return d.id() == devil; }));
  EXPECT_EQ(scope.size(), 3u);

  // Removing: the row and the dictionary's index folder go.
  const auto elements = idOf(*view, "elements.index");
  const std::string elementsTitle = session()->manager()->find(elements)->title();
  const fs::path indexRoot = session()->manager()->indexStorage().root().value_or(fs::path());
  const std::string key = session()->index()->indexKey(elements);
  const fs::path folder = indexRoot / "Index" / key;
  ASSERT_TRUE(waitFor([&] { return fs::exists(folder); }, std::chrono::seconds(120))) << folder;
  view->setConfirmer([elementsTitle](QWidget*, const QString& title, const QString& message, const QString&) {
    // The title between first-strong isolates, so that it keeps its own direction in any interface.
    EXPECT_EQ(title.toStdString(), "Remove “\u2068" + elementsTitle + "\u2069” from the library?");
    EXPECT_TRUE(message.startsWith("This removes it from the library"));
    return true;
  });
  view->removeDictionaries({elements});
  EXPECT_EQ(loadedCount(*view), 3u);
  EXPECT_TRUE(waitFor([&] { return view->libraryList()->count() == 3 && !fs::exists(folder); }));

  // Persisted: the registry file holds the three, the devil disabled.
  stop();
  delete pane_;
  pane_ = nullptr;
  std::optional<fs::path> registry;
  for (const auto& entry : fs::recursive_directory_iterator(data_)) {
    if (entry.path().filename() == "Registry.sqlite") registry = entry.path();
  }
  ASSERT_TRUE(registry);
  library::LibraryStore store(*registry);
  const auto records = store.registered();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_EQ(record.enabled, fs::path(record.mainPath).filename() != "devil.index") << record.mainPath;
  }
}

// A registration that cannot be loaded says why in the interface language, the file named
// between isolates, and keeps the engine's own words in its tooltip: a data file gone beside its
// dictd index (the reader's error) and an index file removed (the restore's own check). Copies of
// Debian's dictd "devil" and "elements" (dict-devil, dict-elements).
TEST_F(LibraryPaneTest, UnavailableRegistrationsSayWhyInTheInterfaceLanguage) {
  const fs::path copies = dir_ / "Copies";
  fs::create_directories(copies);
  for (const char* name : {"devil", "elements"}) {
    for (const char* ext : {".index", ".dict.dz"}) {
      fs::copy_file(fs::path("/usr/share/dictd") / (std::string(name) + ext), copies / (std::string(name) + ext));
    }
  }
  ASSERT_NO_FATAL_FAILURE(registerAndClose(copies, 2));
  fs::remove(copies / "devil.dict.dz");
  fs::remove(copies / "elements.index");

  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  const auto reasons = [&] {
    std::map<std::string, std::string> shown;  // text → tooltip
    for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("library.unavailableReason"))) {
      if (label->isVisible()) shown[label->text().toStdString()] = label->toolTip().toStdString();
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    return shown;
  };
  const struct {
    const char* language;
    std::string devil;
    std::string elements;
  } cases[] = {
      {"en", "The file “\u2068devil.dict.dz\u2069” could not be found.", "The file “\u2068elements.index\u2069” could not be found."},
      {"fr", "Le fichier « \u2068devil.dict.dz\u2069 » est introuvable.", "Le fichier « \u2068elements.index\u2069 » est introuvable."},
      {"he", "הקובץ „\u2068devil.dict.dz\u2069” לא נמצא.", "הקובץ „\u2068elements.index\u2069” לא נמצא."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    view->viewModel()->setUiLocale(c.language);
    EXPECT_TRUE(waitFor([&] { return reasons().size() == 2 && reasons().contains(c.devil) && reasons().contains(c.elements); }))
        << (reasons().empty() ? std::string("(none)") : reasons().begin()->first);
    if (std::string(c.language) == "fr") testing::saveScreenshot(*pane_, "library-pane-unavailable-french");
    if (std::string(c.language) == "he") testing::saveScreenshot(*pane_, "library-pane-unavailable-hebrew");
  }
  // The engine's words stay at hand, as plain text.
  const auto shown = reasons();
  ASSERT_TRUE(shown.contains(cases[2].devil));
  EXPECT_NE(shown.at(cases[2].devil).find("devil.index\u2069: "), std::string::npos) << shown.at(cases[2].devil);
  EXPECT_NE(shown.at(cases[2].elements).find("elements.index\u2069: no such file"), std::string::npos) << shown.at(cases[2].elements);
  view->viewModel()->setUiLocale("en");
  screenshots(*pane_, "library-pane-unavailable");
}

// A registration whose file name holds a line feed and a U+202E: its row stays one line, the
// name and the reason show both characters as symbols, the reason's tooltip keeps the engine's
// words in their order, without a C++ type name; in Hebrew every name and title stands at the
// start of its row (the right), beside its icon and its reason. Copies of Debian's dictd "devil"
// and "elements" (dict-devil, dict-elements).
TEST_F(LibraryPaneTest, AFileNameCannotBreakOrTurnAroundItsRow) {
  const fs::path copies = dir_ / "Copies";
  fs::create_directories(copies);
  const std::string hostile = "de\nvil\u202Excod";
  for (const char* ext : {".index", ".dict.dz"}) {
    fs::copy_file(fs::path("/usr/share/dictd") / (std::string("devil") + ext), copies / (hostile + ext));
    fs::copy_file(fs::path("/usr/share/dictd") / (std::string("elements") + ext), copies / (std::string("elements") + ext));
  }
  ASSERT_NO_FATAL_FAILURE(registerAndClose(copies, 2));
  fs::remove(copies / (hostile + ".dict.dz"));

  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  const auto broken = [](const QString& text) { return text.contains(QChar('\n')) || text.contains(QChar(0x202E)); };
  for (const char* language : {"en", "he"}) {
    SCOPED_TRACE(language);
    view->viewModel()->setUiLocale(language);
    const Qt::Alignment start = std::string(language) == "he" ? Qt::AlignRight : Qt::AlignLeft;
    QLabel* name = nullptr;
    QLabel* reason = nullptr;
    ASSERT_TRUE(waitFor([&] {
      reason = view->findChild<QLabel*>(QStringLiteral("library.unavailableReason"));
      name = nullptr;
      for (QLabel* label : reason ? reason->parentWidget()->findChildren<QLabel*>() : QList<QLabel*>{}) {
        if (label != reason && !name) name = label;  // the row's first label: the file's name
      }
      return name && reason && name->isVisible() && view->layoutDirection() == (start == Qt::AlignRight ? Qt::RightToLeft : Qt::LeftToRight);
    }));
    for (QLabel* label : {name, reason}) {
      EXPECT_FALSE(broken(label->text())) << label->text().toStdString();
      EXPECT_EQ(label->alignment() & (Qt::AlignAbsolute | Qt::AlignHorizontal_Mask), Qt::AlignAbsolute | start);
    }
    EXPECT_TRUE(name->text().contains(QChar(0x240A))) << "the line feed shows as a symbol";
    QLabel oneLine(QStringLiteral("devil.index"));
    oneLine.setFont(name->font());
    EXPECT_LT(name->sizeHint().height(), 2 * oneLine.sizeHint().height()) << "one line";
    EXPECT_TRUE(reason->text().contains(QChar(0x2068))) << "the name isolated in our sentence";
    const std::string tip = testing::shownToolTip(reason->toolTip()).toStdString();
    EXPECT_FALSE(broken(QString::fromStdString(tip))) << tip;
    EXPECT_EQ(tip.find("::"), std::string::npos) << tip;
    EXPECT_NE(tip.find("dict.dz"), std::string::npos) << tip;
    QLabel* title = view->findChild<QLabel*>(QStringLiteral("library.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->alignment() & (Qt::AlignAbsolute | Qt::AlignHorizontal_Mask), Qt::AlignAbsolute | start);
  }
  view->viewModel()->setUiLocale("en");
  screenshots(*pane_, "library-pane-hostile-file-name");
}

TEST_F(LibraryPaneTest, SuggestedLanguageGroupsAndTheGroupEditorKeepAnUnloadedMember) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({tree_});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  view->addSheet()->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 4; }, std::chrono::seconds(120)));

  view->suggestGroups();
  const auto groups = view->viewModel()->published().groups.get();
  std::vector<std::string> names;
  for (const auto& group : groups) names.push_back(group.name);
  EXPECT_EQ(view->groupMessage().toStdString(), "Added " + std::to_string(groups.size()) + (groups.size() == 1 ? " group." : " groups."));
  ASSERT_EQ(groups.size(), 2u) << "one group per FreeDict pair";
  for (const auto& name : names) EXPECT_NE(name.find(" → "), std::string::npos) << name;
  view->suggestGroups();
  EXPECT_EQ(view->groupMessage(), "No new language groups to add.");

  // A group of three loaded dictionaries and one that is not loaded.
  auto manager = session()->manager();
  const auto devil = idOf(*view, "devil.index");
  const auto elements = idOf(*view, "elements.index");
  const auto german = groups[0].memberIDs.at(0);
  const auto missing = runtime::Uuid::random();
  view->newGroup();
  ASSERT_NE(view->groupEditor(), nullptr);
  GroupEditorSheet* editor = view->groupEditor();
  manager->setGroupMembers(editor->groupID(), {devil, missing, elements, german});
  ASSERT_TRUE(waitFor([&] { return editor->memberTitles().size() == 3; })) << editor->memberTitles().join(", ").toStdString();
  EXPECT_EQ(editor->availableTitles().size(), 1);
  editor->setName("  Mixed  ");
  editor->commitName();
  editor->reorderMembers({german, devil, elements});
  const auto* group = [&]() -> const library::DictionaryGroup* {
    for (const auto& g : manager->groups()) {
      if (g.id == editor->groupID()) return &g;
    }
    return nullptr;
  }();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->name, "Mixed");
  EXPECT_EQ(group->memberIDs, (std::vector<runtime::Uuid>{german, missing, devil, elements}));
  ASSERT_TRUE(waitFor([&] { return editor->memberTitles().size() == 3 && editor->memberTitles()[0].contains("FreeDict"); }))
      << editor->memberTitles().join(", ").toStdString();
  screenshots(*editor, "library-group-editor");
  editor->accept();
  ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  screenshots(*pane_, "library-pane-groups");

  // The interface language follows the view model's locale at once.
  view->viewModel()->setUiLocale("de");
  EXPECT_TRUE(waitFor([&] { return pane_->findChild<QPushButton*>("library.addFiles")->text() == "Dateien hinzufügen…"; }));
  view->suggestGroups();
  EXPECT_EQ(view->groupMessage(), "Keine neuen Sprachgruppen hinzuzufügen.");
}

// The status lines tell what this pane just did, in the language it was told in: a change of
// language or leaving the pane takes them away, and a line written while the pane was hidden or
// before it was made (the setup wizard's, over the same library) does not show in it.
// A new group's editor over an empty library: both columns' hints show whole from the start, in
// English and Hebrew (they were cut to the size the lists had before the sheet was laid out,
// "No dictionaries", until the first change).
TEST_F(LibraryPaneTest, TheGroupEditorsEmptyHintsShowWholeFromTheStart) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  for (const char* language : {"en", "he"}) {
    SCOPED_TRACE(language);
    view->viewModel()->setUiLocale(language);
    const Qt::LayoutDirection direction = std::string(language) == "he" ? Qt::RightToLeft : Qt::LeftToRight;
    ASSERT_TRUE(waitFor([&] { return view->layoutDirection() == direction; }));
    view->newGroup();
    GroupEditorSheet* editor = view->groupEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    for (const char* name : {"groupEditor.members", "groupEditor.available"}) {
      auto* list = editor->findChild<QListWidget*>(QString::fromLatin1(name));
      ASSERT_NE(list, nullptr);
      QLabel* hint = list->findChild<QLabel*>();
      ASSERT_NE(hint, nullptr) << name;
      ASSERT_TRUE(waitFor([&] { return hint->isVisible(); })) << name;
      EXPECT_GE(hint->width(), list->viewport()->width() - 16) << name;
      EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << hint->text().toStdString();
    }
    // The sheet keeps the language it was opened in: light and dark in English, then Hebrew.
    if (std::string(language) == "en") {
      for (const bool dark : {false, true}) {
        testing::useLook(dark);
        QCoreApplication::processEvents();
        testing::saveScreenshot(*editor, dark ? "library-group-editor-empty-dark" : "library-group-editor-empty-light");
      }
      testing::useLook(false);
    } else {
      testing::saveScreenshot(*editor, "library-group-editor-empty-rtl");
    }
    editor->reject();
    ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  }
}

TEST_F(LibraryPaneTest, StatusLinesBelongToTheVisitAndTheLanguageTheyWereWrittenIn) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  auto& scanResult = view->viewModel()->published().scanResult;
  auto* line = view->findChild<QLabel*>("library.scanResult");
  ASSERT_NE(line, nullptr);
  const auto shows = [&](const char* text) { return line->isVisible() && line->text() == QString::fromUtf8(text); };
  const auto written = [&](const char* text) {
    scanResult.set(std::string(text));
    return waitFor([&] { return shows(text); });
  };

  ASSERT_TRUE(written("Added 1 dictionary."));
  view->suggestGroups();
  ASSERT_FALSE(view->groupMessage().isEmpty());
  view->viewModel()->setUiLocale("he");
  ASSERT_TRUE(waitFor([&] { return pane_->findChild<QPushButton*>("library.addFiles")->text() != "Add Files…"; }));
  EXPECT_FALSE(line->isVisible());
  EXPECT_TRUE(view->groupMessage().isEmpty());

  ASSERT_TRUE(written("נוסף מילון אחד."));
  pane_->hide();
  EXPECT_FALSE(line->isVisible());
  scanResult.set(std::string("Added 2 dictionaries."));  // by another pane
  QCoreApplication::sendPostedEvents();                   // the change is delivered
  pane_->show();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(line->isVisible());

  // A pane made after the line was written starts without it.
  LibraryPane later(delegate_->reader().coordinator());
  later.resize(720, 640);
  later.show();
  ASSERT_TRUE(waitFor([&] { return later.view() != nullptr; }));
  auto* laterLine = later.view()->findChild<QLabel*>("library.scanResult");
  ASSERT_NE(laterLine, nullptr);
  EXPECT_FALSE(laterLine->isVisible());
  later.hide();
}

// A full disk under the registry: unticking a dictionary, New Group and the group editor's rename,
// member and delete are each refused, say why in the pane or the sheet (in the interface
// language) and in the log, and change nothing; with room again the next change goes through and
// the line goes.
TEST_F(LibraryPaneTest, ChangesTheRegistryRefusesSayWhyAndChangeNothing) {
  tarnwick::testing::SmallDisk disk(data_ / "library");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  std::mutex logMutex;
  std::vector<std::string> logged;
  const runtime::LogSink previousSink = runtime::setLogSink([&](const runtime::LogRecord& record) {
    if (record.level < runtime::LogLevel::error) return;
    const std::lock_guard lock(logMutex);
    logged.emplace_back(record.message);
  });
  const auto loggedCount = [&] {
    const std::lock_guard lock(logMutex);
    return logged.size();
  };
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({tree_ / "dictd" / "elements.index"});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  view->addSheet()->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 1 && view->libraryList()->count() == 1; }, std::chrono::seconds(120)));
  const auto elements = idOf(*view, "elements.index");
  view->newGroup();
  ASSERT_NE(view->groupEditor(), nullptr);
  view->groupEditor()->accept();
  ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  const auto groups = [&] { return view->viewModel()->published().groups.get(); };
  ASSERT_EQ(groups().size(), 1u);
  const runtime::Uuid group = groups()[0].id;
  const std::string groupName = groups()[0].name;
  const auto isEnabled = [&] { return session()->manager()->find(elements)->enabled; };
  const auto editor = [&] {
    if (!view->groupEditor()) view->editGroup(group);
    return view->groupEditor();
  };

  disk.fill();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<SettingWriteNotice*()> notice;
  };
  const auto paneNotice = [&] { return view->writeNotice(); };
  const auto editorNotice = [&] { return editor()->writeNotice(); };
  const Case cases[] = {
      {"untick", [&] { view->libraryList()->findChild<QCheckBox*>("library.enabled")->click(); }, paneNotice},
      {"new group", [&] { view->findChild<QPushButton*>("library.newGroup")->click(); }, paneNotice},
      {"rename", [&] { editor()->setName("Renamed"), editor()->commitName(); }, editorNotice},
      {"add member", [&] { editor()->addMember(elements); }, editorNotice},
      {"delete group", [&] { editor()->deleteGroup(false); }, editorNotice},
  };
  for (const Case& c : cases) {
    const std::size_t before = loggedCount();
    c.change();
    SettingWriteNotice* notice = c.notice();
    ASSERT_NE(notice, nullptr) << c.name;
    EXPECT_TRUE(notice->isVisibleTo(notice->window())) << c.name;
    EXPECT_EQ(notice->text().toStdString(), "Couldn't save the change: No space left on device.") << c.name;
    EXPECT_EQ(loggedCount(), before + 1) << c.name;
    // Nothing changed: the switch, the groups, the name, the members, the open sheet.
    EXPECT_TRUE(isEnabled()) << c.name;
    const auto switches = [&] { return view->libraryList()->findChildren<QCheckBox*>("library.enabled"); };
    ASSERT_TRUE(waitFor([&] { return switches().size() == 1; })) << c.name << ": the redrawn row";
    EXPECT_TRUE(switches()[0]->isChecked()) << c.name;
    ASSERT_EQ(groups().size(), 1u) << c.name;
    EXPECT_EQ(groups()[0].name, groupName) << c.name;
    EXPECT_TRUE(groups()[0].memberIDs.empty()) << c.name;
  }
  ASSERT_NE(view->groupEditor(), nullptr) << "a refused deletion keeps the sheet open";
  screenshots(*view->groupEditor(), "library-group-editor-full-disk");
  view->groupEditor()->reject();
  ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  screenshots(*pane_, "library-pane-full-disk");
  // The line follows the interface language.
  view->viewModel()->setUiLocale("de");
  EXPECT_TRUE(waitFor([&] {
    return view->writeNotice()->text().startsWith(QStringLiteral("Die Änderung konnte nicht gespeichert werden: "));
  }));
  view->viewModel()->setUiLocale("en");

  disk.free();
  view->setDictionaryEnabled(elements, false);
  EXPECT_FALSE(isEnabled());
  EXPECT_FALSE(view->writeNotice()->isVisibleTo(pane_));
  runtime::setLogSink(previousSink);
}

// Every question before something is removed keeps what is there when the user presses Return:
// Cancel is the box's default button and its Escape button. Each removal is reached as the user
// reaches it (its button), the box answered with Return, and nothing is removed; its Cancel speaks
// the interface language (Swedish: Qt has no texts of its own for it). Debian's dictd
// "devil" and "elements" (dict-devil, dict-elements).
TEST_F(LibraryPaneTest, ReturnInEveryRemovalQuestionKeepsWhatIsThere) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({tree_ / "dictd" / "devil.index", tree_ / "dictd" / "elements.index"});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  view->addSheet()->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 2 && view->libraryList()->count() == 2; }, std::chrono::seconds(120)));
  view->newGroup();
  ASSERT_NE(view->groupEditor(), nullptr);
  view->groupEditor()->accept();
  ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  const auto groups = [&] { return view->viewModel()->published().groups.get().size(); };
  ASSERT_EQ(groups(), 1u);
  const runtime::Uuid group = view->viewModel()->published().groups.get()[0].id;

  struct Case {
    const char* name;
    std::function<void()> ask;  // the user's way to the question
    std::function<bool()> kept;
    shell::HostLanguage language = shell::HostLanguage::english;  // the box seen in another language
    bool dark = false;                                             // and in the dark look
  };
  const auto bothLoaded = [&] { return loadedCount(*view) == 2 && groups() == 1; };
  const Case cases[] = {
      {"remove a dictionary",
       [&] { view->libraryList()->findChildren<QToolButton*>("library.remove").at(0)->click(); }, bothLoaded,
       shell::HostLanguage::swedish},
      {"remove the selected",
       [&] {
         view->libraryList()->selectAll();
         view->findChild<QPushButton*>("library.removeSelected")->click();
       },
       bothLoaded, shell::HostLanguage::english, true},
      {"delete a group",
       [&] {
         view->editGroup(group);
         ASSERT_NE(view->groupEditor(), nullptr);
         ASSERT_TRUE(QTest::qWaitForWindowExposed(view->groupEditor()));
         view->groupEditor()->findChild<QPushButton*>("groupEditor.delete")->click();
       },
       [&] { return bothLoaded() && view->groupEditor() != nullptr; }, shell::HostLanguage::hebrew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::useLook(c.dark);
    delegate_->language().select(c.language);
    view->viewModel()->setUiLocale(delegate_->language().locale());
    QCoreApplication::processEvents();  // the language's queued bindings
    // The box is modal: it is answered from a timer while the removal waits for it.
    bool asked = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible() || asked) continue;
        asked = true;
        EXPECT_NE(box->defaultButton(), nullptr) << "no default button";
        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::Cancel);
        // In the interface language, also one Qt has no texts for (Swedish).
        EXPECT_EQ(box->defaultButton()->text(), panes::text(delegate_->language().locale(), "Cancel"));
        EXPECT_EQ(box->escapeButton(), box->defaultButton());
        testing::saveScreenshot(*box, QStringLiteral("removal-question-") + QString::fromLatin1(c.name).replace(' ', '-'));
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    answer.start();
    c.ask();
    EXPECT_TRUE(waitFor([&] { return asked; }, std::chrono::seconds(20))) << "no question was asked";
    answer.stop();
    testing::useLook(false);
    delegate_->language().select(shell::HostLanguage::english);
    view->viewModel()->setUiLocale("en");
    EXPECT_TRUE(c.kept());
    view->libraryList()->clearSelection();
    if (view->groupEditor()) view->groupEditor()->reject();
    ASSERT_TRUE(waitFor([&] { return view->groupEditor() == nullptr; }));
  }
  // Still all there once the library has settled.
  EXPECT_TRUE(waitFor([&] { return view->libraryList()->count() == 2; }));
  EXPECT_TRUE(bothLoaded());
}

// A dictionary whose title is far wider than the sheet: the title is elided, its whole text in
// the tooltip, and the row's format stays in sight without a horizontal scroll bar.
TEST_F(LibraryPaneTest, TheAddSheetElidesALongTitleAndKeepsItsFormatInSight) {
  // A dictd dictionary of one word, its short name (the title) 300 characters long.
  const std::string title = "A Very Long Dictionary Title " + std::string(271, 'x');
  const fs::path folder = dir_ / "long";
  fs::create_directories(folder);
  const fs::path index = tarnwick::testing::makeDictdDictionary(
      folder, "long", {{"00-database-short", "00-database-short\n     " + title + "\n"}, {"word", "word\n   A word.\n"}});
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({index});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  AddDictionariesSheet* sheet = view->addSheet();
  ASSERT_TRUE(waitFor([&] { return sheet->findChild<QLabel*>("addSheet.format") != nullptr; }));
  settle();  // the list gives its rows their width
  auto* name = sheet->findChild<QLabel*>("addSheet.title");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
  EXPECT_TRUE(name->toolTip().contains(QString::fromStdString(title)));
  auto* list = sheet->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  auto* format = sheet->findChild<QLabel*>("addSheet.format");
  const QRect shown = QRect(format->mapTo(list->viewport(), QPoint(0, 0)), format->size());
  EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "the format inside the list";
  screenshots(*sheet, "library-add-sheet-long-title");
  sheet->reject();
}

// Copies of registered dictionaries whose titles are far wider than the sheet, one English and
// one Hebrew: each copy's "Duplicate of …" status names the title cut in its middle, as plain
// text, the whole title in its tooltip, and no row grows past the sheet (no horizontal scroll
// bar; every status inside the list), in an English and a Hebrew window.
TEST_F(LibraryPaneTest, TheAddSheetCutsALongDuplicateTitleInItsMiddle) {
  const std::string english = "The Free On-line Dictionary of Computing and Everything Around It " + std::string(200, 'x') + " End";
  std::string hebrew = "מילון ארוך מאוד ";
  for (int i = 0; i < 12; ++i) hebrew += "של מחשבים ותוכנה ";
  hebrew += "סוף";
  const fs::path folder = dir_ / "long";
  const fs::path copies = dir_ / "copies";
  fs::create_directories(folder);
  fs::create_directories(copies);
  for (const auto& [name, title] : {std::pair<std::string, std::string>{"english", english}, {"hebrew", hebrew}}) {
    tarnwick::testing::makeDictdDictionary(
        folder, name, {{"00-database-short", "00-database-short\n     " + title + "\n"}, {"word", "word\n   A word.\n"}});
    for (const char* ext : {".index", ".dict"}) fs::copy_file(folder / (name + ext), copies / (name + ext));
  }
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({folder});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  view->addSheet()->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 2; }, std::chrono::seconds(60)));

  view->validatePicked({copies});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  AddDictionariesSheet* sheet = view->addSheet();
  auto* list = sheet->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  const struct {
    const char* language;
    const char* words;  // the status's own words
  } cases[] = {{"en", "Duplicate of "}, {"he", "כפיל של "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    view->viewModel()->setUiLocale(c.language);
    const auto statuses = [&] {
      QList<QLabel*> found;
      for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->text().startsWith(QString::fromUtf8(c.words))) found << label;
      }
      return found;
    };
    ASSERT_TRUE(waitFor([&] { return statuses().size() == 2; }));
    QApplication::processEvents();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (QLabel* status : statuses()) {
      const QString tip = status->toolTip();
      const std::string title = tip.contains(QString::fromStdString(english)) ? english : hebrew;
      EXPECT_TRUE(tip.contains(QString::fromStdString(title))) << tip.toStdString();
      EXPECT_EQ(status->textFormat(), Qt::PlainText);
      const QString shown = status->text();
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      // Cut in the middle: the title's first and last words stay.
      const QString full = QString::fromStdString(title);
      EXPECT_TRUE(shown.contains(full.left(3))) << shown.toStdString();
      EXPECT_TRUE(shown.contains(full.right(3))) << shown.toStdString();
      const QRect rect = QRect(status->mapTo(list->viewport(), QPoint(0, 0)), status->size());
      EXPECT_TRUE(list->viewport()->rect().contains(rect)) << "the status inside the list";
    }
  }
  view->viewModel()->setUiLocale("en");
  screenshots(*sheet, "library-add-sheet-long-duplicate");
  sheet->reject();
}

// Titles far wider than the Settings window at its smallest (560 pixels: the pane 544 wide inside
// the window's margins) — one of 150 characters, one that is a file name holding a line feed and a
// U+202E, one written inside the dictionary holding a U+202E — and an unavailable registration
// whose file name is 100 characters long. In English and in Hebrew: no row scrolls sideways, each
// row's colour and remove buttons and the "Remove Registration" button lie inside their lists,
// every title is cut with its whole text in a plain tooltip and stands at the start of its row;
// no title in the pane, the group editor, a button's tooltip or the removal question (its window
// title too) breaks its line or turns around.
TEST_F(LibraryPaneTest, LongAndHostileTitlesFitTheSmallestSettingsWindow) {
  const fs::path folder = dir_ / "titles";
  fs::create_directories(folder);
  std::string longTitle = "The Comprehensive Dictionary of Everything";
  while (longTitle.size() < 150) longTitle += " and More";
  const std::string hostileName = "new\nline\u202Eeltit";
  const std::string goneName = "unavailable-" + std::string(88, 'g');
  // Each of other words: copies of one content would be offered as duplicates, not ticked.
  const auto word = [](const std::string& w) { return std::pair<std::string, std::string>{w, w + "\n   A word.\n"}; };
  tarnwick::testing::makeDictdDictionary(folder, "long", {{"00-database-short", "00-database-short\n     " + longTitle + "\n"}, word("long")});
  tarnwick::testing::makeDictdDictionary(folder, hostileName, {word("hostile")});
  tarnwick::testing::makeDictdDictionary(folder, "inner", {{"00-database-short", "00-database-short\n     inner \u202Eeltit\n"}, word("inner")});
  tarnwick::testing::makeDictdDictionary(folder, goneName, {word("gone")});
  ASSERT_NO_FATAL_FAILURE(registerAndClose(folder, 4));
  fs::remove(folder / (goneName + ".dict"));

  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  pane_->resize(544, 640);
  QListWidget* list = view->libraryList();
  for (const char* language : {"en", "he"}) {
    SCOPED_TRACE(language);
    const bool rtl = std::string(language) == "he";
    view->viewModel()->setUiLocale(language);
    ASSERT_TRUE(waitFor([&] {
      return list->count() == 3 && view->layoutDirection() == (rtl ? Qt::RightToLeft : Qt::LeftToRight) &&
             view->findChild<QPushButton*>("library.removeRegistration") != nullptr;
    }));
    settle();
    EXPECT_LE(pane_->minimumSizeHint().width(), 544);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int i = 0; i < list->count(); ++i) {
      QWidget* row = list->itemWidget(list->item(i));
      ASSERT_NE(row, nullptr);
      EXPECT_LE(row->width(), list->viewport()->width()) << "row " << i;
      for (const char* button : {"library.darkColors", "library.remove"}) {
        auto* b = row->findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr);
        const QRect place = placeIn(*b, *list->viewport());
        EXPECT_TRUE(place.left() >= 0 && place.right() < list->viewport()->width())
            << button << " of row " << i << " at " << place.left() << "…" << place.right() << " of " << list->viewport()->width();
        EXPECT_FALSE(turns(b->toolTip()) || b->toolTip().contains(QStringLiteral("new\nline"))) << b->toolTip().toStdString();
      }
    }
    const Qt::Alignment start = rtl ? Qt::AlignRight : Qt::AlignLeft;
    int cut = 0;
    for (auto* title : view->findChildren<FittedForeignLabel*>("library.title")) {
      EXPECT_FALSE(breaksOrTurns(title->text())) << title->text().toStdString();
      EXPECT_EQ(title->alignment() & (Qt::AlignAbsolute | Qt::AlignHorizontal_Mask), Qt::AlignAbsolute | start);
      if (title->fullText() == QString::fromStdString(longTitle)) {
        ++cut;
        EXPECT_TRUE(title->text().contains(QChar(0x2026))) << title->text().toStdString();
        EXPECT_TRUE(testing::shownToolTip(title->toolTip()).contains(QString::fromStdString(longTitle)));
      }
      if (title->fullText().contains(QChar('\n'))) {
        EXPECT_TRUE(title->text().contains(QChar(0x240A))) << "the line feed as a symbol";
      }
    }
    EXPECT_EQ(cut, 1);
    // The unavailable registration: its name cut, its button in sight.
    auto* remove = view->findChild<QPushButton*>("library.removeRegistration");
    ASSERT_NE(remove, nullptr);
    QScrollArea* scroll = nullptr;
    for (QWidget* w = remove; w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    const QRect place = placeIn(*remove, *scroll->viewport());
    EXPECT_TRUE(place.left() >= 0 && place.right() < scroll->viewport()->width())
        << "Remove Registration at " << place.left() << "…" << place.right() << " of " << scroll->viewport()->width();
    auto* name = view->findChild<FittedForeignLabel*>("library.unavailableName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    for (QLabel* label : view->findChildren<QLabel*>()) EXPECT_FALSE(breaksOrTurns(label->text())) << label->text().toStdString();
    if (rtl) testing::saveScreenshot(*pane_, "library-pane-long-titles-hebrew");
  }
  view->viewModel()->setUiLocale("en");
  screenshots(*pane_, "library-pane-long-titles");

  // The removal question names the file-name title as every title is shown, in its window title too.
  const auto sources = *view->viewModel()->published().loadedSources.get();
  std::optional<runtime::Uuid> hostile;
  std::vector<runtime::Uuid> all;
  for (const auto& d : sources) {
    all.push_back(d.id());
    if (d.title().find('\n') != std::string::npos) hostile = d.id();
  }
  ASSERT_TRUE(hostile) << "the file name is the title";
  QString askedTitle, askedMessage;
  view->setConfirmer([&](QWidget*, const QString& title, const QString& message, const QString&) {
    askedTitle = title;
    askedMessage = message;
    return false;
  });
  view->removeDictionaries({*hostile});
  EXPECT_FALSE(breaksOrTurns(askedTitle)) << askedTitle.toStdString();
  EXPECT_TRUE(askedTitle.contains(QChar(0x240A))) << askedTitle.toStdString();

  // The ribbon's chips, cut in a narrow ribbon: their tooltips name each title as it is shown.
  {
    chrome::DictionaryRibbon ribbon(view->viewModel());
    ribbon.resize(360, chrome::DictionaryRibbon::kRowHeight);
    ribbon.show();
    ASSERT_TRUE(waitFor([&] { return ribbon.chips().size() == 3; }));
    int named = 0;
    for (QWidget* chip : ribbon.chips()) {
      const QString tip = testing::shownToolTip(chip->toolTip());
      EXPECT_FALSE(turns(tip) || tip.contains(QStringLiteral("new\nline"))) << tip.toStdString();
      EXPECT_FALSE(breaksOrTurns(chip->accessibleName())) << chip->accessibleName().toStdString();
      named += tip.contains(QStringLiteral("new\u240Aline")) ? 1 : 0;
    }
    EXPECT_EQ(named, 1) << "the file-name title in its chip's tooltip, its line feed a symbol";
  }

  // The group editor's rows.
  view->newGroup();
  ASSERT_NE(view->groupEditor(), nullptr);
  GroupEditorSheet* editor = view->groupEditor();
  session()->manager()->setGroupMembers(editor->groupID(), {*hostile});
  ASSERT_TRUE(waitFor([&] { return editor->memberTitles().size() == 1; }));
  const auto editorTitles = editor->findChildren<FittedForeignLabel*>("groupEditor.title");
  EXPECT_EQ(editorTitles.size(), 3);
  for (auto* title : editorTitles) EXPECT_FALSE(breaksOrTurns(title->text())) << title->text().toStdString();
  screenshots(*editor, "library-group-editor-hostile-titles");
  editor->reject();
}

// The review of a pick whose files are named to deceive — a line feed in one, a U+202E in another
// ("spoof", U+202E, "fdp.exe.index" reads "spoofxdni.exe.pdf" when it turns around) — beside a copy of a registered
// dictionary whose long title holds a U+202E, a registration that could not be loaded and enough
// candidates for a vertical scroll bar. In English, German and Hebrew: no text in the sheet breaks
// its line or turns around (names, folders and the duplicate's status, each isolated); every
// status fits inside the list whole ("Registriert, konnte nicht geladen werden"), none scrolls
// sideways; the duplicate's status and its title share the row; in Hebrew titles and folders
// stand at the start of their rows, beside their check boxes.
TEST_F(LibraryPaneTest, TheAddSheetShowsDeceivingNamesPlainAndEveryStatusFits) {
  const fs::path registered = dir_ / "registered";
  const fs::path picked = dir_ / "picked";
  fs::create_directories(registered);
  fs::create_directories(picked);
  std::string longTitle = "Copied \u202EDictionary of Everything";
  while (longTitle.size() < 150) longTitle += " and More";
  // Each of other words: only the copy is a duplicate.
  const auto word = [](const std::string& w) { return std::pair<std::string, std::string>{w, w + "\n   A word.\n"}; };
  tarnwick::testing::makeDictdDictionary(registered, "copied", {{"00-database-short", "00-database-short\n     " + longTitle + "\n"}, word("copied")});
  tarnwick::testing::makeDictdDictionary(registered, "gone", {word("gone")});
  ASSERT_NO_FATAL_FAILURE(registerAndClose(registered, 2));
  fs::remove(registered / "gone.dict");
  for (const char* ext : {".index", ".dict"}) fs::copy_file(registered / (std::string("copied") + ext), picked / (std::string("copied") + ext));
  tarnwick::testing::makeDictdDictionary(picked, "new\nline", {word("line")});
  tarnwick::testing::makeDictdDictionary(picked, "spoof\u202Efdp.exe", {word("spoof")});
  for (int i = 0; i < 8; ++i) tarnwick::testing::makeDictdDictionary(picked, "extra" + std::to_string(i), {word("extra" + std::to_string(i))});

  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({picked, registered / "gone.index"});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  AddDictionariesSheet* sheet = view->addSheet();
  auto* list = sheet->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  const struct {
    const char* language;
    const char* unavailable;  // the status of the registration that could not be loaded
  } cases[] = {{"en", "Registered, could not be loaded"}, {"de", "Registriert, konnte nicht geladen werden"}, {"he", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const bool rtl = std::string(c.language) == "he";
    view->viewModel()->setUiLocale(c.language);
    ASSERT_TRUE(waitFor([&] {
      return list->count() == 12 && sheet->layoutDirection() == (rtl ? Qt::RightToLeft : Qt::LeftToRight) &&
             sheet->findChild<FittedForeignLabel*>("addSheet.duplicate") != nullptr;
    }));
    settle();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "twelve rows scroll";
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const int width = list->viewport()->width();
    bool sawUnavailable = false;
    for (int i = 0; i < list->count(); ++i) {
      QWidget* row = list->itemWidget(list->item(i));
      ASSERT_NE(row, nullptr);
      EXPECT_LE(row->width(), width) << "row " << i;
      for (auto* label : row->findChildren<FittedForeignLabel*>()) {
        const QRect place = placeIn(*label, *list->viewport());
        EXPECT_TRUE(place.left() >= 0 && place.right() < width)
            << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\" at " << place.left() << "…"
            << place.right() << " of " << width;
        EXPECT_FALSE(breaksOrTurns(label->text())) << label->text().toStdString();
        // A tooltip has lines of our own; a name's line feed shows as a symbol in it.
        EXPECT_FALSE(turns(label->toolTip())) << label->toolTip().toStdString();
        EXPECT_FALSE(label->toolTip().contains(QStringLiteral("new\nline"))) << label->toolTip().toStdString();
        if (label->objectName() == "addSheet.status" && c.unavailable && label->wholeText() == QString::fromUtf8(c.unavailable)) {
          sawUnavailable = true;
          EXPECT_FALSE(label->isCut()) << "the status shows whole: " << label->text().toStdString();
        }
        if (label->objectName() == "addSheet.format") {
          EXPECT_FALSE(label->isCut()) << label->text().toStdString();
        }
        if (rtl && (label->objectName() == "addSheet.title" || label->objectName() == "addSheet.folder")) {
          EXPECT_EQ(label->alignment() & (Qt::AlignAbsolute | Qt::AlignHorizontal_Mask), Qt::AlignAbsolute | Qt::AlignRight);
        }
      }
    }
    if (c.unavailable) {
      EXPECT_TRUE(sawUnavailable) << "the registration that could not be loaded is listed";
    }
    // The names show their line feed and their U+202E as symbols.
    QStringList titles;
    for (auto* title : sheet->findChildren<FittedForeignLabel*>("addSheet.title")) titles << title->text();
    EXPECT_TRUE(titles.filter(QString(QChar(0x240A))).size() == 1) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.filter(QStringLiteral("spoof\uFFFDfdp.exe")).size() == 1) << titles.join(" | ").toStdString();
    // The duplicate: its title and its status share the row.
    auto* duplicate = sheet->findChild<FittedForeignLabel*>("addSheet.duplicate");
    ASSERT_NE(duplicate, nullptr);
    QWidget* row = duplicate->parentWidget();
    FittedForeignLabel* title = row->findChild<FittedForeignLabel*>("addSheet.title");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->width(), 150) << "the title keeps its share";
    EXPECT_GE(duplicate->width(), 150) << "the status keeps its share";
    EXPECT_TRUE(duplicate->text().contains(QChar(0x2068))) << "the other title isolated";
    EXPECT_TRUE(duplicate->text().contains(QChar(0xFFFD))) << duplicate->text().toStdString();
  }
  view->viewModel()->setUiLocale("en");
  screenshots(*sheet, "library-add-sheet-deceiving-names");
  view->viewModel()->setUiLocale("de");
  ASSERT_TRUE(waitFor([&] { return sheet->windowTitle() != QStringLiteral("Add dictionaries"); }));
  settle();
  list->scrollToBottom();  // the deceiving names and the registration that could not be loaded
  testing::saveScreenshot(*sheet, "library-add-sheet-deceiving-names-german");
  view->viewModel()->setUiLocale("en");
  sheet->reject();
}

// The removal question is one whole sentence for one dictionary and another for several, in
// every interface language: never an English pronoun put into another language's sentence.
TEST_F(LibraryPaneTest, TheRemovalQuestionIsWholeInEveryLanguage) {
  LibraryPaneView* view = start();
  ASSERT_NE(view, nullptr);
  view->validatePicked({tree_ / "dictd" / "devil.index", tree_ / "dictd" / "elements.index"});
  ASSERT_TRUE(waitFor([&] { return view->addSheet() != nullptr && !view->candidateScan().isScanning(); }));
  view->addSheet()->add();
  ASSERT_TRUE(waitFor([&] { return loadedCount(*view) == 2; }, std::chrono::seconds(120)));
  const std::vector<runtime::Uuid> ids{idOf(*view, "devil.index"), idOf(*view, "elements.index")};
  QString asked;
  view->setConfirmer([&](QWidget*, const QString&, const QString& message, const QString&) {
    asked = message;
    return false;
  });
  std::map<std::string, QString> german;
  for (const std::string_view code : l10n::kInterfaceLanguages) {
    const std::string language(code);
    view->viewModel()->setUiLocale(language);
    for (const std::size_t count : {1u, 2u}) {
      SCOPED_TRACE(language + " " + std::to_string(count));
      view->removeDictionaries(std::vector<runtime::Uuid>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count)));
      ASSERT_FALSE(asked.isEmpty());
      if (language != "en" && language != "iu-Cans") {
        const QStringList words = asked.split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        for (const char* pronoun : {"it", "them"}) EXPECT_FALSE(words.contains(QString::fromLatin1(pronoun))) << asked.toStdString();
      }
      if (language == "de") german[std::to_string(count)] = asked;
    }
  }
  EXPECT_EQ(german["1"].toStdString(),
            "Dies entfernt das Wörterbuch aus der Bibliothek und löscht seinen Index auf der Festplatte. Die ursprüngliche "
            "Wörterbuchdatei bleibt unverändert.");
  EXPECT_TRUE(german["2"].startsWith(QStringLiteral("Dies entfernt die Wörterbücher"))) << german["2"].toStdString();
  view->viewModel()->setUiLocale("en");
}

}  // namespace
}  // namespace tarnwick::ui
