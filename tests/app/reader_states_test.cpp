// What the reader window says when it has nothing to show: the library still restoring (a start
// whose restore is held shows "Loading library…", never the empty library), an empty library
// (where to add dictionaries in this window, named as its menus name it), and a search that
// found nothing (the word, and what else to try), a library none of whose dictionaries could be
// loaded (why, for each). Light, dark and right-to-left screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/appearance.h"
#include "dictd_sample.h"
#include "gate.h"
#include "gzip_bomb.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "ui/reader/article_pane.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;

QString withoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

class ReaderStatesTest : public ReaderLibraryTest {
 protected:
  // The root view once it exists (the library may still be restoring).
  static ui::ReaderRootView* anyRootView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    waitFor([&] { return (view = delegate.readerWindow().rootHost()->rootView()) != nullptr; });
    return view;
  }
  // The root view once the library is restored; null when it never came.
  static ui::ReaderRootView* restoredView(AppDelegate& delegate) {
    ui::ReaderRootView* view = anyRootView(delegate);
    if (view == nullptr || !waitFor([&] { return !view->viewModel()->published().libraryRestoring.get(); })) {
      return nullptr;
    }
    QTest::qWait(0);
    return view;
  }
  static QLabel* noResults(ui::ReaderRootView& view) {
    return view.searchPane()->findChild<QLabel*>(QStringLiteral("reader.no-results"));
  }
};

TEST_F(ReaderStatesTest, WhileTheLibraryRestoresTheWindowSaysSoAndNeverThatItIsEmpty) {
  // The registry opens only when the test lets it: the start-up job waits there, holding the
  // restore, as a slow disk would.
  auto gate = std::make_shared<testing::Gate>();
  auto delegate = start(std::nullopt, [gate](AppOptions& options) {
    options.reader = [gate](lookup::LookupViewModel::Options& reader) {
      reader.registryOpener = [gate](const std::optional<fs::path>& path) {
        gate->wait(std::stop_token());
        return lookup::LookupViewModel::openLibraryStore(path);
      };
    };
  });
  struct OpenAtEnd {
    std::shared_ptr<testing::Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } openAtEnd{gate};
  ui::ReaderRootView* view = anyRootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  ASSERT_TRUE(waitFor([&] { return vm->startupState().kind == lookup::LookupViewModel::StartupState::Kind::loading; }));
  QTest::qWait(0);
  ui::ArticlePane& article = *view->articlePane();
  EXPECT_TRUE(article.showsPlaceholder());
  EXPECT_EQ(article.placeholderText().toStdString(), "Loading library\u2026");
  EXPECT_FALSE(article.placeholderText().contains(QStringLiteral("No dictionaries loaded")));
  EXPECT_TRUE(view->searchField()->isEnabled()) << "a word typed while the library restores is kept";
  saveScreenshot(delegate->readerWindow(), "reader-loading-light");

  gate->open();
  ASSERT_TRUE(waitFor([&] { return vm->startupState().kind == lookup::LookupViewModel::StartupState::Kind::ready; }));
  ASSERT_TRUE(waitFor([&] { return vm->published().activeSourceAvailable.get(); }));
  EXPECT_FALSE(vm->published().loadedSources.get()->empty());
  EXPECT_TRUE(waitFor([&] { return !article.placeholderText().contains(QStringLiteral("Loading library")); }));
  EXPECT_FALSE(article.placeholderText().contains(QStringLiteral("No dictionaries loaded")));
  quit(delegate);
}

TEST_F(ReaderStatesTest, AnEmptyLibraryNamesThePreferencesLibraryPaneOfThisWindow) {
  const fs::path empty = dir_.path() / "empty";
  fs::create_directories(empty);
  for (const char* language : {"", "he"}) {
    auto delegate = startApp(empty, false, *language ? std::optional<std::string>(language) : std::nullopt);
    ui::ReaderRootView* view = restoredView(*delegate);
    ASSERT_NE(view, nullptr);
    ReaderWindow& window = delegate->readerWindow();
    ASSERT_TRUE(window.preferencesAction()->isEnabled());
    // The place as this window's menus name it: Edit › Preferences… › Library (Ctrl+,).
    const QString place = withoutMnemonic(window.editMenu()->title()) + QStringLiteral(" \u203a ") +
                          withoutMnemonic(window.preferencesAction()->text()) + QStringLiteral(" \u203a ");
    const QString key = window.preferencesAction()->shortcut().toString(QKeySequence::NativeText);
    const QString shown = view->articlePane()->placeholderText();
    EXPECT_TRUE(shown.contains(place)) << shown.toStdString() << " / " << place.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("(") + key + QStringLiteral(")"))) << shown.toStdString();
    if (!*language) {
      EXPECT_EQ(shown.toStdString(),
                "No dictionaries loaded\nAdd dictionaries in Edit \u203a Preferences\u2026 \u203a Library (Ctrl+,).");
      saveScreenshot(window, "reader-empty-library-light");
      delegate->appearance().select(HostTheme::dark);
      QTest::qWait(0);
      saveScreenshot(window, "reader-empty-library-dark");
      delegate->appearance().select(HostTheme::light);
    } else {
      EXPECT_FALSE(shown.contains(QStringLiteral("Add dictionaries"))) << "translated";
      saveScreenshot(window, "reader-empty-library-rtl");
    }
    quit(delegate);
  }
}

// Every registered dictionary unavailable (data files replaced by decompression bombs, one gone):
// the window says that none could be loaded and why, not that the library is empty.
TEST_F(ReaderStatesTest, WhenEveryDictionaryIsUnavailableTheWindowSaysWhy) {
  const fs::path files = dir_.path() / "files";
  const fs::path data = dir_.path() / "unavailable";
  fs::create_directories(files);
  std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data.string(), "add"};
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
    add.push_back(tarnwick::testing::makeDictdDictionary(files, name, {{"word", "word\n  a definition"}}).string());
  }
  const auto added = tarnwick::testing::runTool(add);
  ASSERT_EQ(added.exitCode, 0) << added.output;
  tarnwick::testing::writeGzipBomb(files / "bomb.gz", 64 << 20);
  for (const char* name : {"alpha", "gamma", "delta"}) {
    fs::remove(files / (std::string(name) + ".dict"));
    fs::copy_file(files / "bomb.gz", files / (std::string(name) + ".dict.dz"));
  }
  fs::remove(files / "beta.dict");

  for (const char* language : {"", "he"}) {
    auto delegate = startApp(data, false, *language ? std::optional<std::string>(language) : std::nullopt);
    ui::ReaderRootView* view = restoredView(*delegate);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->viewModel()->published().loadedSources.get()->empty());
    const QString shown = view->articlePane()->placeholderText();
    EXPECT_FALSE(shown.contains(QStringLiteral("No dictionaries loaded"))) << shown.toStdString();
    ReaderWindow& window = delegate->readerWindow();
    if (!*language) {
      // The first three in registry order, each file name isolated; the fourth counted.
      EXPECT_EQ(shown.toStdString(),
                "No registered dictionary could be loaded\n"
                "The file \u201c\u2068alpha.dict.dz\u2069\u201d is damaged.\n"
                "The file \u201c\u2068beta.dict.dz\u2069\u201d could not be found.\n"
                "The file \u201c\u2068gamma.dict.dz\u2069\u201d is damaged.\n"
                "\u2026and 1 more.\n"
                "Restore their files or remove their registrations in Edit \u203a Preferences\u2026 \u203a Library "
                "(Ctrl+,).");
      saveScreenshot(window, "reader-all-unavailable-light");
      delegate->appearance().select(HostTheme::dark);
      QTest::qWait(0);
      saveScreenshot(window, "reader-all-unavailable-dark");
      delegate->appearance().select(HostTheme::light);
    } else {
      EXPECT_FALSE(shown.contains(QStringLiteral("No registered dictionary"))) << "translated";
      EXPECT_TRUE(shown.contains(QStringLiteral("\u2068alpha.dict.dz\u2069"))) << shown.toStdString();
      saveScreenshot(window, "reader-all-unavailable-rtl");
    }
    quit(delegate);
  }
}

// A dictionary whose small file gives more cards than its bytes can hold (registered whole, then
// written again at rest): the window says the library may not keep its entries, in the
// interface language, not that the file is damaged or too large to open.
TEST_F(ReaderStatesTest, ADictionaryPastTheLibrarysMemoryBudgetSaysSo) {
  const fs::path files = dir_.path() / "files";
  const fs::path data = dir_.path() / "budget";
  fs::create_directories(files);
  const fs::path dsl = files / "cards.dsl.dz";
  tarnwick::testing::writeGzipFile(dsl, "#NAME \"Cards\"\n\nword\n\ta card\n");
  const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", dsl.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  std::string cards = "#NAME \"Cards\"\n\n";
  for (int i = 0; i < 300'000; ++i) cards += "word\n\tx\n";  // past 262,144 and one per 8 bytes of a few KB
  tarnwick::testing::writeGzipFile(dsl, cards);

  for (const char* language : {"", "he"}) {
    auto delegate = startApp(data, false, *language ? std::optional<std::string>(language) : std::nullopt);
    ui::ReaderRootView* view = restoredView(*delegate);
    ASSERT_NE(view, nullptr);
    const std::string shown = view->articlePane()->placeholderText().toStdString();
    if (!*language) {
      EXPECT_NE(shown.find("The file \u201c\u2068cards.dsl.dz\u2069\u201d holds more entries than the library may keep."),
                std::string::npos)
          << shown;
    } else {
      EXPECT_NE(shown.find("\u2068cards.dsl.dz\u2069"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("holds more entries"), std::string::npos) << "translated: " << shown;
      EXPECT_NE(shown.find("\u05d9\u05d5\u05ea\u05e8 \u05e2\u05e8\u05db\u05d9\u05dd"), std::string::npos) << shown;  // "יותר ערכים"
    }
    quit(delegate);
  }
}

TEST_F(ReaderStatesTest, AMissNamesTheWordAndWhatElseToTry) {
  const QString word = QStringLiteral("<b>zzqxjvw</b>");  // the user's text, shown as typed
  // Inside our sentence between isolates: a right-to-left word leaves our words in their order.
  const QString quoted = QStringLiteral("\u201c\u2068") + word + QStringLiteral("\u2069\u201d");
  auto check = [&](ui::ReaderRootView& view, const QString& hint) {
    submit(view, word);
    const QString expected = QStringLiteral("No entry for ") + quoted + QStringLiteral(".\n") + hint;
    ASSERT_TRUE(waitFor([&] {
      return view.viewModel()->published().sidebarState.get() == lookup::SidebarState::results &&
             noResults(view)->isVisible() && noResults(view)->text() == expected;
    })) << noResults(view)->text().toStdString();
    EXPECT_EQ(noResults(view)->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.articlePane()->placeholderText().toStdString(), expected.toStdString());
  };
  {
    auto delegate = start();
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->viewModel()->published().fullTextAvailable.get()) << "the library has full-text indexes";
    // Near words on (the default): the other mode and the spelling.
    check(*view, QStringLiteral("Try full-text search, or check the spelling."));
    saveScreenshot(delegate->readerWindow(), "reader-no-result-light");
    // Near words off: the setting, by its name and its place.
    settings::UserSettings::fuzzyFallback.write(view->viewModel()->defaults(), false);
    check(*view, QStringLiteral("Try full-text search, or turn on \u201cFuzzy matching\u201d in Edit \u203a "
                                "Preferences\u2026 \u203a Behavior."));
    delegate->appearance().select(HostTheme::dark);
    QTest::qWait(0);
    saveScreenshot(delegate->readerWindow(), "reader-no-result-dark");
    delegate->appearance().select(HostTheme::light);
    // A full-text miss suggests the headword search.
    view->viewModel()->setSearchMode(lookup::SearchMode::fullText);
    submit(*view, word);
    ASSERT_TRUE(waitFor([&] {
      return noResults(*view)->isVisible() &&
             noResults(*view)->text() == QStringLiteral("No article contains ") + quoted +
                                             QStringLiteral(".\nTry a headword search.");
    })) << noResults(*view)->text().toStdString();
    quit(delegate);
  }
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, word);
  ASSERT_TRUE(waitFor([&] { return noResults(*view)->isVisible(); }));
  EXPECT_TRUE(noResults(*view)->text().contains(word)) << noResults(*view)->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-no-result-rtl");
}

}  // namespace
}  // namespace tarnwick::app
