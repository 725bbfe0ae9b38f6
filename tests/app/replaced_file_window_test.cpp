// A dictionary file replaced under the running window, as a package upgrade does it: Debian's
// dictd "devil" (dict-devil) copied into the test's own library, its .dict.dz replaced by an
// identical copy (a new file renamed over the old one) once the descriptor pool has let its
// descriptor go (as it does with more than 64 dictionaries). The next article shown is the
// dictionary's again, drawn natively, without a restart. Screenshot: replaced-file-light.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include <QTextBrowser>

#include "base/pooled_file.h"
#include "reader_library.h"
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

}  // namespace
}  // namespace tarnwick::app
