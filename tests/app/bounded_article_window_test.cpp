// What one word of one dictionary may put in the article pane, through the window: a dictd
// dictionary made at test time holds "bomb", one article of 5 MiB, and "echo", 400 articles under
// one headword. "bomb" shows that its article is too large to show, with its size; "echo" shows
// its first 300 articles in its one row and then how many more there are — in the interface
// language (English and Hebrew, right to left). Screenshots: bounded-article-too-large-<code>,
// bounded-article-more-<code>.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app_launch.h"
#include "dict/shown_entries.h"
#include "dictd_sample.h"
#include "l10n/reader_l10n.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

constexpr std::size_t kBombBytes = std::size_t{5} << 20;
constexpr int kEchoes = 400;

// Every text the article pane shows, as the user reads it.
QString articleText(ui::ReaderRootView& view) {
  QString text;
  for (auto* browser : view.articlePane()->articleView()->findChildren<QTextBrowser*>()) {
    text += browser->toPlainText() + "\n";
  }
  return text;
}

// The article view's text (on screen once its viewport is).
QTextBrowser* shownBrowser(ui::ReaderRootView& view) {
  return view.articlePane()->articleView()->findChild<QTextBrowser*>();
}

fs::path writeBombs(const fs::path& folder) {
  fs::create_directories(folder);
  std::string line(79, 'x');
  line += '\n';
  std::string bomb;
  while (bomb.size() + line.size() <= kBombBytes) bomb += line;
  std::vector<std::pair<std::string, std::string>> entries{{"bomb", bomb}};
  for (int i = 0; i < kEchoes; ++i) entries.emplace_back("echo", "echo part " + std::to_string(i));
  return tarnwick::testing::makeDictdDictionary(folder, "bombs", entries);
}

TEST(BoundedArticleWindow, ATooLargeArticleAndAWordWithoutEndSaySoInTheInterfaceLanguage) {
  tarnwick::testing::TempDir dir;
  const fs::path index = writeBombs(dir / "dictionaries");
  const fs::path data = dir / "data";
  const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", index.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  for (const std::string language : {"en", "he"}) {
    SCOPED_TRACE(language);
    auto delegate = startApp(data, false, language);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate, view));
    const auto lookUp = [&](const QString& word, const QString& expected) {
      view->searchField()->setFocus();
      view->searchField()->selectAll();
      QTest::keyClicks(view->searchField(), word);
      QTest::keyClick(view->searchField(), Qt::Key_Return);
      return waitFor([&] {
        const auto shown = view->viewModel()->published().selectedEntryValue.get();
        return view->viewModel()->currentQuery() == word.toStdString() && shown &&
               shown->headwords.front() == word.toStdString() && view->articlePane()->articlePainted() &&
               shownBrowser(*view) != nullptr && shownBrowser(*view)->viewport()->isVisible() &&
               articleText(*view).contains(expected);
      }, 30s);
    };

    // Its size as its dictd body has it, in the interface language's units.
    ASSERT_TRUE(lookUp("bomb", QString()));
    const auto entry = view->viewModel()->published().selectedEntryValue.get();
    ASSERT_TRUE(entry);
    const auto bound = dict::shownBound(entry->markup);
    ASSERT_TRUE(bound);
    EXPECT_GE(bound->count, kBombBytes);
    const std::vector<l10n::Argument> size{
        ui::panes::byteCount(static_cast<std::int64_t>(bound->count), language).toStdString()};
    const QString tooLarge = QString::fromStdString(
        l10n::ReaderL10n::render("This article is too large to show (%@).", size, language));
    EXPECT_TRUE(waitFor([&] {
      return articleText(*view).trimmed() == tooLarge && shownBrowser(*view)->viewport()->isVisible() &&
             view->articlePane()->articlePainted();
    })) << articleText(*view).left(300).toStdString();
    testing::saveScreenshot(delegate->readerWindow(), QString::fromStdString("bounded-article-too-large-" + language));

    const std::vector<l10n::Argument> left{std::int64_t{kEchoes - 300}};
    const QString more = QString::fromStdString(l10n::ReaderL10n::render("…and %@ more.", left, language));
    ASSERT_TRUE(lookUp("echo", more)) << articleText(*view).right(300).toStdString();
    EXPECT_EQ(articleText(*view).count(QStringLiteral("echo part ")), 300);
    QTextBrowser* browser = shownBrowser(*view);
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());  // the end of the row
    QCoreApplication::processEvents();
    testing::saveScreenshot(delegate->readerWindow(), QString::fromStdString("bounded-article-more-" + language));
    quitApp(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
