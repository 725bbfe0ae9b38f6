// A long article restored at start does not hold the window: a DSL dictionary made at test time
// holds a line of 20,000 styled runs and one word of 200,000 letters; after a start that looked
// one of them up, the next start comes up (the library loaded, the search field enabled) and
// paints the restored article well within the bound, its text whole.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_delegate.h"
#include "app/reader_window.h"
#include "app_launch.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/article/text/text_article_view.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader_root_host.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

constexpr int kRuns = 20'000;
constexpr int kLetters = 200'000;

fs::path writeLongDictionary(const fs::path& folder) {
  fs::create_directories(folder);
  std::string runs;
  for (int i = 0; i < kRuns / 2; ++i) runs += "[b]a[/b]b";
  std::ofstream(folder / "long.dsl") << "#NAME \"Long lines\"\n#INDEX_LANGUAGE \"English\"\n"
                                        "#CONTENTS_LANGUAGE \"English\"\n\n"
                                     << "runs\n\t[m1]" << runs << "\n\n"
                                     << "word\n\t[m1]" << std::string(kLetters, 'x') << "\n";
  return folder / "long.dsl";
}

TEST(LongArticleRestore, TheNextStartComesUpAndShowsTheRestoredArticle) {
  for (const std::string word : {"runs", "word"}) {
    SCOPED_TRACE(word);
    tarnwick::testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path dsl = writeLongDictionary(dir.path() / "dict");
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", dsl.string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    {  // the first start looks the word up
      auto delegate = startApp(data, false);
      ui::ReaderRootView* view = nullptr;
      ASSERT_TRUE(waitForRootView(*delegate, view));
      view->searchField()->setFocus();
      QTest::keyClicks(view->searchField(), QString::fromStdString(word));
      QTest::keyClick(view->searchField(), Qt::Key_Return);
      ASSERT_TRUE(waitFor([&] { return view->articlePane()->articlePainted(); }, 30s));
      quitApp(delegate);
    }
    auto delegate = startApp(data, false);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitFor([&] {
      view = delegate->readerWindow().rootHost()->rootView();
      return view && delegate->reader().lifecycle().isActive() &&
             view->viewModel()->published().activeSourceAvailable.get() && view->articlePane()->articlePainted();
    }, 30s)) << "the window comes up with the restored article";
    auto* article = qobject_cast<ui::TextArticleView*>(view->articlePane()->articleView());
    ASSERT_NE(article, nullptr);
    EXPECT_GE(article->searchedText().size(), word == "runs" ? kRuns : kLetters);
    testing::saveScreenshot(delegate->readerWindow(), QString::fromStdString("long-article-restored-" + word));
    quitApp(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
