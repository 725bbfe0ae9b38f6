// A dictionary file replaced under the running window, as a package upgrade does it: Debian's
// dictd "devil" (dict-devil) copied into the test's own library, its .dict.dz replaced by an
// identical copy (a new file renamed over the old one) once the descriptor pool has let its
// descriptor go (as it does with more than 64 dictionaries). The next article shown is the
// dictionary's again, drawn natively, without a restart. Screenshot: replaced-file-light.
//
// And a new version of a dictd dictionary put in place data file first, as `cp new/* dir/` and
// Debian's file lists do: while only the data file is new, the window shows the word's own
// article or "Unavailable, files changing" — never another word's text — and once the index
// follows it shows the new version, new words too, without a restart. Screenshots:
// replaced-data-first-changing, replaced-data-first-whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>

#include "base/pooled_file.h"
#include "dictd_sample.h"
#include "app/appearance.h"
#include "reader_library.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::saveScreenshot;
using tarnwick::testing::waitFor;

// The dictd article the window shows, as the user reads it.
QString shownArticleText(ui::ReaderRootView& view) {
  auto* text = view.articlePane()->articleView()->findChild<QTextBrowser*>("article.preformatted.text");
  return text ? text->toPlainText() : QString();
}

TEST(ReplacedFileWindow, AnArticleOfAReplacedDictionaryFileShowsAgain) {
  const fs::path installed = "/usr/share/dictd/devil";
  for (const char* extension : {".index", ".dict.dz"}) {
    if (!fs::exists(installed.string() + extension)) TARNWICK_SKIP_OUTSIDE_CI("dict-devil is not installed");
  }
  tarnwick::testing::TempDir dir;
  const fs::path folder = dir / "dictionaries";
  fs::create_directories(folder);
  for (const char* extension : {".index", ".dict.dz"}) {
    fs::copy_file(installed.string() + extension, (folder / "devil").string() + extension);
  }
  const fs::path data = dir / "data";
  const auto added =
      tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", (folder / "devil.index").string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  auto delegate = startApp(data, false);
  ui::ReaderRootView* view = nullptr;
  ASSERT_TRUE(waitForRootView(*delegate, view));
  const auto showsArticle = [&](const QString& word, const QString& expected) {
    view->searchField()->setFocus();
    view->searchField()->selectAll();
    QTest::keyClicks(view->searchField(), word);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    return waitFor([&] {
      return view->viewModel()->currentQuery() == word.toStdString() && view->articlePane()->articlePainted() &&
             shownArticleText(*view).contains(expected);
    });
  };
  ASSERT_TRUE(showsArticle("abasement", "ABASEMENT, n.")) << shownArticleText(*view).toStdString();

  fs::copy_file(folder / "devil.dict.dz", folder / "devil.dict.dz.new");
  fs::rename(folder / "devil.dict.dz.new", folder / "devil.dict.dz");
  {
    const std::size_t capacity = base::DescriptorPool::capacity();
    std::ofstream(dir / "scratch") << "x";
    base::DescriptorPool::setCapacity(1);
    const base::PooledFile other(dir / "scratch");
    std::uint8_t byte = 0;
    EXPECT_TRUE(other.readAt(0, std::span(&byte, 1)));
    base::DescriptorPool::setCapacity(capacity);
  }
  EXPECT_TRUE(showsArticle("zeal", "ZEAL, n.")) << shownArticleText(*view).toStdString();
  EXPECT_FALSE(shownArticleText(*view).contains("out-of-range"));
  saveScreenshot(delegate->readerWindow(), "replaced-file-light");
  quitApp(delegate);
}

// Every text the article pane shows, as the user reads it.
QString allArticleText(ui::ReaderRootView& view) {
  QString text;
  for (auto* browser : view.articlePane()->articleView()->findChildren<QTextBrowser*>()) text += browser->toPlainText() + "\n";
  return text;
}

// Looks `word` up as the user does (again now and then, as a user who waits would) until the
// article pane holds `expected`; every text shown meanwhile is checked by `coherent`.
bool lookUpUntilShown(ui::ReaderRootView& view, const QString& word, const QString& expected,
                      const std::function<void(const QString&)>& coherent = {}) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    QTest::keyClicks(view.searchField(), word);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    const bool shown = waitFor(
        [&] {
          return view.viewModel()->currentQuery() == word.toStdString() && view.articlePane()->articlePainted() &&
                 allArticleText(view).contains(expected);
        },
        std::chrono::milliseconds(1000));
    if (coherent) coherent(allArticleText(view));
    if (shown) return true;
  }
  return false;
}

// "gen": version 1 has w000…w199; version 2 rewrites every article longer (every offset moves)
// and adds w200…w239. Each article names its own word.
fs::path writeGen(const fs::path& dir, int version) {
  std::vector<std::pair<std::string, std::string>> articles;
  for (int i = 0; i < (version == 1 ? 200 : 240); ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "w%03d", i);
    articles.emplace_back(word, version == 1 ? std::string("version one of ") + word + " ."
                                             : std::string("VERSION2 definition of ") + word + " (second edition) .");
  }
  const fs::path index = tarnwick::testing::makeDictdDictionary(dir, "gen", articles);
  EXPECT_EQ(tarnwick::testing::runTool({"dictzip", (dir / "gen.dict").string()}).exitCode, 0);
  return index;
}

TEST(ReplacedFileWindow, ADataFileReplacedBeforeItsIndexIsNeverPairedWithIt) {
  tarnwick::testing::TempDir dir;
  const fs::path folder = dir / "dictionaries";
  const fs::path staging = dir / "staging";
  fs::create_directories(folder);
  fs::create_directories(staging);
  const fs::path index = writeGen(folder, 1);
  writeGen(staging, 2);
  const fs::path data = dir / "data";
  const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", index.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  auto delegate = startApp(data, false);
  ui::ReaderRootView* view = nullptr;
  ASSERT_TRUE(waitForRootView(*delegate, view));
  const auto lookUpUntil = [&](const QString& word, const QString& expected, const std::function<void(const QString&)>& coherent) {
    return lookUpUntilShown(*view, word, expected, coherent);
  };
  // The word's own article, or the notice; never another word's text.
  const auto ownOrChanging = [](const QString& word) {
    return [word](const QString& text) {
      if (text.contains("Unavailable, files changing")) return;
      if (text.contains(" of w")) {
        EXPECT_TRUE(text.contains(" of " + word + " ")) << text.toStdString();
      }
    };
  };
  ASSERT_TRUE(lookUpUntil("w150", "version one of w150 .", {})) << allArticleText(*view).toStdString();

  // The data file first: renamed in over the old one.
  fs::copy_file(staging / "gen.dict.dz", folder / ".t");
  fs::rename(folder / ".t", folder / "gen.dict.dz");
  EXPECT_TRUE(lookUpUntil("w151", "Unavailable, files changing", ownOrChanging("w151")))
      << allArticleText(*view).toStdString();
  saveScreenshot(delegate->readerWindow(), "replaced-data-first-changing");

  // Then its index: the dictionary is whole again, in its new version, new words included.
  fs::copy_file(staging / "gen.index", folder / ".t");
  fs::rename(folder / ".t", folder / "gen.index");
  EXPECT_TRUE(lookUpUntil("w150", "VERSION2 definition of w150 ", ownOrChanging("w150")))
      << allArticleText(*view).toStdString();
  EXPECT_TRUE(lookUpUntil("w230", "VERSION2 definition of w230 ", ownOrChanging("w230")))
      << allArticleText(*view).toStdString();
  saveScreenshot(delegate->readerWindow(), "replaced-data-first-whole");
  quitApp(delegate);
}

// A copy of the data file cut in half renamed in while the window runs: once the files have
// stood still, the article says why the dictionary does not open (the reader's own reason, the
// file cut short) instead of "files changing" for good, and so does its row in the Library pane.
// Light, dark and right to left (Hebrew). Screenshots: replaced-damaged-article-*,
// replaced-damaged-library-*.
TEST(ReplacedFileWindow, ADamagedReplacementSaysWhyInTheArticleAndTheLibraryPane) {
  struct Look {
    const char* name;
    std::optional<std::string> language;
    HostTheme theme;
    QString cutShort;  // the end of the sentence that says the data file is cut short, in the look's language
  };
  for (const Look& look : {Look{"light", std::nullopt, HostTheme::light, QStringLiteral("\u201d is cut short.")},
                           Look{"dark", std::nullopt, HostTheme::dark, QStringLiteral("\u201d is cut short.")},
                           Look{"rtl", "he", HostTheme::light, QStringLiteral("\u201d \u05e7\u05d8\u05d5\u05e2.")}}) {
    SCOPED_TRACE(look.name);
    tarnwick::testing::TempDir dir;
    const fs::path folder = dir / "dictionaries";
    fs::create_directories(folder);
    const fs::path index = writeGen(folder, 1);
    const fs::path data = dir / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", index.string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;

    auto delegate = startApp(data, false, look.language);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate, view));
    delegate->appearance().select(look.theme);
    ASSERT_TRUE(lookUpUntilShown(*view, "w150", "version one of w150 .")) << allArticleText(*view).toStdString();

    std::string whole;
    {
      std::ifstream in(folder / "gen.dict.dz", std::ios::binary);
      whole.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::ofstream(folder / ".t", std::ios::binary) << whole.substr(0, whole.size() / 2);
    fs::rename(folder / ".t", folder / "gen.dict.dz");
    // The cause in the interface language, and no more of the engine's English line.
    EXPECT_TRUE(lookUpUntilShown(*view, "w151", look.cutShort)) << allArticleText(*view).toStdString();
    EXPECT_TRUE(allArticleText(*view).contains("gen.dict.dz")) << allArticleText(*view).toStdString();
    EXPECT_FALSE(allArticleText(*view).contains("files changing")) << allArticleText(*view).toStdString();
    EXPECT_FALSE(allArticleText(*view).contains("gzip")) << allArticleText(*view).toStdString();
    const QString suffix = QLatin1Char('-') + QLatin1String(look.name);
    saveScreenshot(delegate->readerWindow(), "replaced-damaged-article" + suffix);

    ui::SettingsWindow* settings = openSettingsWindow(*delegate);
    ASSERT_NE(settings, nullptr);
    QScrollArea* page = libraryPage(*settings);
    ASSERT_NE(page, nullptr);
    QPointer<ShowCounter> sideways = new ShowCounter(*page->horizontalScrollBar());
    settings->showPane(ui::SettingsPaneKey::library);
    QLabel* reason = nullptr;
    EXPECT_TRUE(waitFor([&] {
      reason = settings->findChild<QLabel*>(QStringLiteral("library.reloadReason"));
      return reason != nullptr && reason->isVisible();
    }));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->text().contains("gen.dict.dz")) << reason->text().toStdString();
    EXPECT_TRUE(reason->text().contains(look.cutShort)) << reason->text().toStdString();
    EXPECT_TRUE(reason->toolTip().contains("cut short")) << reason->toolTip().toStdString();
    // The reason wraps in its row: the page never scrolls sideways for it, not even for a moment.
    QApplication::processEvents();
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(sideways);
    EXPECT_EQ(sideways->shown(), 0) << "a horizontal scroll bar came and went";
    saveScreenshot(*settings, "replaced-damaged-library" + suffix);
    quitApp(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
