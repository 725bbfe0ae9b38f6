// How articles are laid out in the reader window over real Debian dictionaries: a dictd article
// in a narrow pane wrapping at the pane's width under its hanging indents (XMLittre's styled
// text: simple_html_window_test.cpp). Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app_launch.h"
#include "article/preformatted_reflow.h"
#include "formats/dictd/dictd_article.h"
#include "run_tool.h"
#include "shared_fixture.h"
#include "temp_dir.h"
#include "ui/article/article_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_pane.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using testing::saveScreenshot;
using testing::waitFor;

constexpr const char* kGcide = "/usr/share/dictd/gcide.index";
constexpr const char* kWordNet = "/usr/share/dictd/wn.index";
constexpr const char* kLittre = "/usr/share/stardict/dic/XMLittre.ifo";

class ArticleMarkupWindowTest : public ::testing::Test {
 protected:
  // One library of GCIDE, WordNet and XMLittre (no indexes), made once per build and copied for
  // each case.
  static void SetUpTestSuite() {
    if (!fs::exists(kGcide) || !fs::exists(kWordNet) || !fs::exists(kLittre)) return;
    library_ = tarnwick::testing::sharedFixture(
        "article-markup-library", tarnwick::testing::fileStamp(DICTPROBE_BINARY), [](const fs::path& folder) {
          const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", (folder / "data").string(),
                                                         "add", kGcide, kWordNet, kLittre});
          EXPECT_EQ(added.exitCode, 0) << added.output;
          return added.exitCode == 0;
        });
    ASSERT_FALSE(library_.empty()) << "the shared library could not be made";
  }

  void SetUp() override {
    if (library_.empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-gcide, dict-wn and stardict-xmlittre are needed");
    data_ = dir_.path() / "data";
    fs::copy(library_ / "data", data_, fs::copy_options::recursive);
  }

  // The root view of a started window, active.
  static ui::ReaderRootView* rootView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    if (!waitForRootView(delegate, view)) return nullptr;
    ReaderWindow& window = delegate.readerWindow();
    window.activateWindow();
    if (!waitFor([&] { return window.isActiveWindow(); }, std::chrono::seconds(5))) QApplication::setActiveWindow(&window);
    return view;
  }

  // Looks `word` up and shows the first article of the dictionary whose title starts `title`.
  static bool showArticle(ui::ReaderRootView& view, const QString& word, const std::string& title) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    QTest::keyClicks(view.searchField(), word);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    auto vm = view.viewModel();
    const std::string query = word.toStdString();
    if (!waitFor([&] { return vm->currentQuery() == query && !vm->shownResultGroups().empty(); })) return false;
    for (const auto& group : vm->shownResultGroups()) {
      if (!group.title.starts_with(title) || group.rows.empty()) continue;
      vm->setSelectedEntryID(lookup::LookupViewModel::deterministicID(query, group.rows.front().index));
      return waitFor([&] {
        const auto& shown = view.articlePane()->shownEntry();
        return shown && shown == vm->published().selectedEntryValue.get() && shown->sourceTitle.starts_with(title) &&
               view.articlePane()->articlePainted() && view.searchPane()->resultList()->isVisible();
      });
    }
    return false;
  }

  static fs::path library_;
  tarnwick::testing::TempDir dir_;
  fs::path data_;
};

fs::path ArticleMarkupWindowTest::library_;

// Whether every visual line of `block` but its last is full: its text (with the blank it broke
// at) and the next line's first word would not fit its width together (the view wrapped at its
// own width, not where the dictionary did).
bool wrapsOnlyWhereFull(const QTextBlock& block, const QFontMetricsF& metrics) {
  const QTextLayout* layout = block.layout();
  const QString text = block.text();
  for (int i = 0; i + 1 < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    const QTextLine next = layout->lineAt(i + 1);
    const QString word = text.mid(next.textStart(), next.textLength()).section(QLatin1Char(' '), 0, 0);
    const qreal used = metrics.horizontalAdvance(text.mid(line.textStart(), line.textLength()));
    if (used + metrics.horizontalAdvance(word) <= line.width()) return false;
  }
  return true;
}

TEST_F(ArticleMarkupWindowTest, ADictdArticleInANarrowPaneWrapsAtItsOwnWidthUnderItsHangingIndents) {
  for (const char* language : {"", "he"}) {
    const fs::path data = dir_.path() / (std::string("data-") + language);  // a fresh library: nothing restored
    fs::copy(library_ / "data", data, fs::copy_options::recursive);
    auto delegate = startApp(data, false, *language ? std::optional<std::string>(language) : std::nullopt);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    ReaderWindow& window = delegate->readerWindow();
    view->splitter()->setSizes({380, 520});  // about 55 columns of the article's font
    ASSERT_TRUE(showArticle(*view, "house", "The Collaborative International"));
    auto* text = view->articlePane()->articleView()->findChild<QTextBrowser*>("article.preformatted.text");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(waitFor([&] { return text->isVisible() && text->viewport()->width() < 520; }));

    // The document is the reflowed article — GCIDE's entries "House" collapsed into the row, one
    // after the other with a rule (an empty block) between two: fewer lines than the dictionary
    // wrote.
    std::vector<std::optional<article::PreformattedParagraph>> reflowed;  // none: the rule
    std::size_t written = 0;
    std::vector<const dict::DictionaryEntry*> entries{&*view->articlePane()->shownEntry()};
    for (const auto& more : view->articlePane()->shownCollapsedEntries()) entries.push_back(more.get());
    for (const dict::DictionaryEntry* entry : entries) {
      const auto lines =
          dictd::DictdArticle::paragraphs(std::get<dict::EntryMarkup::Html>(entry->markup.body()).html).value();
      if (!reflowed.empty()) reflowed.emplace_back();
      for (auto& line : article::reflowPreformatted(lines)) reflowed.emplace_back(std::move(line));
      written += lines.size() + 1;
    }
    QTextDocument* document = text->document();
    ASSERT_EQ(document->blockCount(), static_cast<int>(reflowed.size()));
    EXPECT_LT(document->blockCount(), static_cast<int>(written));

    // Each block wraps only where the pane is full, its wrapped parts under its hanging indent.
    const QFontMetricsF metrics(document->defaultFont());
    const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
    int wrapped = 0;
    int i = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++i) {
      const auto& expected = reflowed[static_cast<std::size_t>(i)];
      EXPECT_EQ(!expected, block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) << i;
      if (!expected) continue;
      EXPECT_TRUE(wrapsOnlyWhereFull(block, metrics)) << block.text().toStdString();
      if (block.layout()->lineCount() < 2) continue;
      ++wrapped;
      EXPECT_NEAR(block.layout()->lineAt(1).x(), space * expected->hangingColumns, 1) << block.text().toStdString();
    }
    EXPECT_GT(wrapped, 5);
    saveScreenshot(window, *language ? "reader-dictd-narrow-rtl" : "reader-dictd-narrow-light");
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
}

}  // namespace
}  // namespace tarnwick::app
