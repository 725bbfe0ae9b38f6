// The library of real Debian dictionaries the window tests share (dictd WordNet and GCIDE,
// StarDict XMLittre where installed, the WordNet DSL, and FreeDict's English-French TEI file, the
// web view's articles, where fetched), added and indexed (near words, full text) once per build by
// dictprobe; each case copies its "data" folder. ReaderLibraryTest starts the application over
// that copy and drives its reader window.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/appearance.h"
#include "app_launch.h"
#include "files.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "shared_fixture.h"
#include "temp_dir.h"
#include "ui/article/html/html_article_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_pane.h"
#include "web_article_dictionary.h"
#include "installed.h"

namespace tarnwick::app {

inline std::vector<std::filesystem::path> installedReaderDictionaries() {
  std::vector<std::filesystem::path> out;
  for (const char* path : {"/usr/share/dictd/wn.index", "/usr/share/dictd/gcide.index",
                           "/usr/share/stardict/dic/XMLittre.ifo"}) {
    if (std::filesystem::exists(path)) out.emplace_back(path);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/goldendict-wordnet", error)) {
    if (entry.path().string().ends_with(".dsl.dz")) out.push_back(entry.path());
  }
  return out;
}

// The stamp of a library fixture made by dictprobe of `dictionaries`: a dictionary installed,
// fetched or removed later, or another dictprobe, makes it again.
inline std::string libraryFixtureStamp(const std::vector<std::filesystem::path>& dictionaries) {
  std::string stamp = tarnwick::testing::fileStamp(DICTPROBE_BINARY);
  for (const auto& d : dictionaries) stamp += "\n" + d.string();
  return stamp;
}

// The shared library's folder (its "data" inside): the Debian dictionaries, then FreeDict's
// English-French where fetched. Empty when the dictionaries are not installed or it could not be
// made.
inline std::filesystem::path sharedReaderLibrary() {
  auto dictionaries = installedReaderDictionaries();
  if (dictionaries.size() < 2) return {};
  if (webArticleDictionaryInstalled()) dictionaries.push_back(webArticleDictionary());
  return tarnwick::testing::sharedFixture(
      "reader-search-library", libraryFixtureStamp(dictionaries),
      [&](const std::filesystem::path& folder) {
        const std::filesystem::path data = folder / "data";
        std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data.string(), "add"};
        for (const auto& d : dictionaries) add.push_back(d.string());
        const auto added = tarnwick::testing::runTool(add);
        EXPECT_EQ(added.exitCode, 0) << added.output;
        if (added.exitCode != 0) return false;
        // Built three at a time (every window test over this library waits for it), then the
        // reader's own setting (one build at a time) is stored back; nothing is left to build.
        const auto indexed = tarnwick::testing::runTool(
            {DICTPROBE_BINARY, "library", "--data", data.string(), "index", "--workers", "3"});
        EXPECT_EQ(indexed.exitCode, 0) << indexed.output;
        if (indexed.exitCode != 0) return false;
        const auto reset = tarnwick::testing::runTool(
            {DICTPROBE_BINARY, "library", "--data", data.string(), "index", "--workers", "1"});
        EXPECT_EQ(reset.exitCode, 0) << reset.output;
        return reset.exitCode == 0;
      });
}

// Every Debian dictionary installed here: the dictd indexes, then the reader's others.
inline std::vector<std::filesystem::path> everyInstalledDictionary() {
  std::vector<std::filesystem::path> out = tarnwick::testing::debianDictdIndexes();
  for (const auto& more : installedReaderDictionaries()) {
    if (more.extension() != ".index") out.push_back(more);
  }
  return out;
}

// The library of every installed dictionary (its "data" inside), added by dictprobe once per
// build and not indexed: the window builds its indexes while it runs. Empty when it could not be
// made.
inline std::filesystem::path everyDictionaryLibrary() {
  const auto dictionaries = everyInstalledDictionary();
  return tarnwick::testing::sharedFixture(
      "settings-every-dictionary", libraryFixtureStamp(dictionaries), [&](const std::filesystem::path& folder) {
        std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", (folder / "data").string(), "add"};
        for (const auto& d : dictionaries) add.push_back(d.string());
        const auto added = tarnwick::testing::runTool(add);
        EXPECT_EQ(added.exitCode, 0) << added.output;
        return added.exitCode == 0;
      });
}

namespace fs = std::filesystem;
using testing::waitFor;

// A test over its own copy (`data_`) of the library of every installed dictionary (`count_` of
// them), which it may change; skipped outside CI when fewer than eight are installed.
class EveryDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dictionaries = everyInstalledDictionary();
    if (dictionaries.size() < 8) TARNWICK_SKIP_OUTSIDE_CI("fewer than eight Debian dictionaries are installed");
    const fs::path library = everyDictionaryLibrary();
    ASSERT_FALSE(library.empty());
    count_ = static_cast<int>(dictionaries.size());
    data_ = dir_.path() / "data";
    fs::copy(library / "data", data_, fs::copy_options::recursive);
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_;
  int count_ = 0;
};

class ReaderLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (installedReaderDictionaries().size() < 2) return;
    library_ = sharedReaderLibrary();
    ASSERT_FALSE(library_.empty()) << "the shared library could not be made";
  }

  void SetUp() override {
    if (library_.empty()) TARNWICK_SKIP_OUTSIDE_CI("the Debian dictionaries are not installed");
    data_ = dir_.path() / "data";
    fs::copy(library_ / "data", data_, fs::copy_options::recursive);
  }

  std::unique_ptr<AppDelegate> start(std::optional<std::string> language = std::nullopt,
                                     const std::function<void(AppOptions&)>& adjust = {}) {
    return startApp(data_, false, std::move(language), adjust);
  }

  static ui::ReaderRootView* rootView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    const bool ready = waitForRootView(delegate, view);
    if (!ready) {
      ADD_FAILURE() << "the reader did not come up: view " << (view != nullptr) << ", active "
                    << delegate.reader().lifecycle().isActive() << ", sources "
                    << (view ? view->viewModel()->published().loadedSources.get()->size() : 0)
                    << ", startup " << (view ? static_cast<int>(view->viewModel()->startupState().kind) : -1);
      return nullptr;
    }
    ReaderWindow& window = delegate.readerWindow();
    window.activateWindow();
    if (!waitFor([&] { return window.isActiveWindow(); }, std::chrono::seconds(5))) {
      QApplication::setActiveWindow(&window);  // no window manager on the display
    }
    return view;
  }

  // Quits the application as the user does and waits until it has finished.
  static void quit(std::unique_ptr<AppDelegate>& delegate) {
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    delegate.reset();
  }

  static std::string shownHeadword(ui::ReaderRootView& view) {
    const auto& entry = view.articlePane()->shownEntry();
    return entry && !entry->headwords.empty() ? entry->headwords.front() : std::string();
  }

  static void type(ui::ReaderRootView& view, const QString& text) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    QTest::keyClicks(view.searchField(), text);
  }

  static void submit(ui::ReaderRootView& view, const QString& word) {
    type(view, word);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
  }

  // The widgets show the results of `query` and the view model's selected entry, painted.
  static bool showsResultsFor(ui::ReaderRootView& view, const std::string& query) {
    const bool shown = waitFor([&] {
      const auto selected = view.viewModel()->published().selectedEntryValue.get();
      return view.viewModel()->currentQuery() == query && view.resultList()->shownQuery() == query &&
             view.viewModel()->published().sidebarState.get() == lookup::SidebarState::results &&
             view.searchPane()->resultList()->isVisible() &&
             view.resultList()->rowCount() > 0 && selected && view.articlePane()->shownEntry() == selected &&
             view.articlePane()->articlePainted();
    });
    keepActive(view);
    return shown;
  }

  // Clicks the search mode picker's "Full text" (shown once full-text indexes are built).
  static void chooseFullText(ui::ReaderRootView& view) {
    ui::SearchPane& pane = *view.searchPane();
    ASSERT_TRUE(waitFor([&] { return !pane.modePicker()->isHidden(); })) << "full-text indexes are built";
    QTest::mouseClick(pane.modePicker()->segment(1), Qt::LeftButton);
    ASSERT_EQ(view.viewModel()->published().searchMode.get(), lookup::SearchMode::fullText);
  }

  // The looks a window is checked and photographed in: light, dark, and right to left.
  struct Look {
    const char* name;
    bool dark;
    std::optional<std::string> language;
  };
  static inline const std::array<Look, 3> kLooks{{{"light", false, std::nullopt}, {"dark", true, std::nullopt}, {"rtl", false, "he"}}};
  static void applyTheme(AppDelegate& delegate, const Look& look) {
    delegate.appearance().select(look.dark ? HostTheme::dark : HostTheme::light);
  }

  // Looks `word` up and shows its article from the dictionary of `format` in the web view; null
  // when it is not shown there.
  static ui::HtmlArticleView* showInWebView(ui::ReaderRootView& view, const std::string& word,
                                            dict::DictionaryFormat format) {
    submit(view, QString::fromStdString(word));
    if (!showsResultsFor(view, word) || !selectEntryOfFormat(view, format)) return nullptr;
    return qobject_cast<ui::HtmlArticleView*>(view.articlePane()->articleView());
  }

  // Looks `word` up and shows its FreeDict English-French article (web_article_dictionary.h).
  static ui::HtmlArticleView* showWebArticle(ui::ReaderRootView& view, const std::string& word) {
    return showInWebView(view, word, dict::DictionaryFormat::tei);
  }

  // Without a window manager nothing gives the window its activation back when the web view
  // maps a window of its own: play that part.
  static void keepActive(ui::ReaderRootView& view) {
    QWidget* window = view.window();
    if (QApplication::activeWindow() == window) return;
    QApplication::setActiveWindow(window);
    if (!waitFor([&] { return QApplication::activeWindow() == window; }, std::chrono::seconds(5))) {
      ADD_FAILURE() << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    }
  }

  static inline fs::path library_;
  tarnwick::testing::TempDir dir_;
  fs::path data_;
};


}  // namespace tarnwick::app
