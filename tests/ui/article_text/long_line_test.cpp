// Articles of one long line: many styled runs, or one word of many letters. Showing one costs the
// UI thread time that grows with its size, not with its square (measured in the thread's own
// CPU time, best of three, so a busy machine does not decide); a word too long to wrap at word
// boundaries wraps anywhere and stays whole for find; and HTML with too many runs on a line goes
// to the web view.
#include <gtest/gtest.h>

#include <time.h>

#include <QSignalSpy>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <limits>

#include "ui/article/article_view_factory.h"
#include "ui/article/structured/simple_html_view.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"
#include "view_harness.h"

namespace tarnwick::ui::long_lines {
namespace {

using testing::ViewHarness;

std::shared_ptr<const dict::DictionaryEntry> htmlEntry(const std::string& html) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::html(html),
                                                       dict::DictionaryFormat::stardict, "T");
}

// `<b>a</b><i>b</i>` `pairs` times on one line.
std::shared_ptr<const dict::DictionaryEntry> styledLine(std::size_t pairs) {
  std::string html;
  for (std::size_t i = 0; i < pairs; ++i) html += "<b>a</b><i>b</i>";
  return htmlEntry(html);
}

// One DSL paragraph of `runs` runs, bold and plain in turn.
std::shared_ptr<const dict::DictionaryEntry> dslLine(std::size_t runs) {
  std::vector<dict::DSLRun> line;
  for (std::size_t i = 0; i < runs; ++i) {
    line.emplace_back(i % 2 ? "b " : "a", i % 2 ? dict::DSLRun::Styles{} : dict::DSLRun::Styles::bold, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt);
  }
  std::vector<dict::DSLParagraph> paragraphs;
  paragraphs.emplace_back(0, std::move(line));
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "T");
}

std::shared_ptr<const dict::DictionaryEntry> rawEntry(const std::string& text) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::rawText(text),
                                                       dict::DictionaryFormat::stardict, "T");
}

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The least CPU time of this (the UI) thread, over three shows, from showArticle to the first
// paint of `entry` in `view` (another article in between, so that each show builds anew).
double showCost(ArticleView& view, const std::shared_ptr<const dict::DictionaryEntry>& entry) {
  QSignalSpy painted(&view, &ArticleView::painted);
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 3; ++round) {
    view.showArticle(ArticleInput{rawEntry("between"), std::nullopt, {}});
    EXPECT_TRUE(testing::waitFor([&] { return !painted.isEmpty(); }));
    painted.clear();
    const double start = threadCpuSeconds();
    view.showArticle(ArticleInput{entry, std::nullopt, {}});
    EXPECT_TRUE(testing::waitFor([&] { return !painted.isEmpty(); }));
    best = std::min(best, threadCpuSeconds() - start);
    painted.clear();
  }
  return best;
}

// Four times the size costs less than eight times the time (a cost in the square of the size
// costs sixteen).
TEST(LongLines, ShowingCostGrowsWithTheLineNotItsSquare) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ArticleView>(ViewHarness&)> make;
    std::function<std::shared_ptr<const dict::DictionaryEntry>(std::size_t)> entry;
    std::size_t size;  // the small size; the large one is four times it
  };
  const auto text = [](ViewHarness& h) { return std::make_unique<StructuredTextView>(h.environment()); };
  const auto rows = [](ViewHarness& h) { return std::make_unique<StructuredParagraphView>(h.environment()); };
  const auto html = [](ViewHarness& h) { return std::make_unique<SimpleHtmlView>(h.environment()); };
  const auto plain = [](ViewHarness& h) { return std::make_unique<PlainTextView>(h.environment()); };
  const auto boldWord = [](std::size_t letters) { return htmlEntry("<b>" + std::string(letters, 'x') + "</b>"); };
  const auto word = [](std::size_t letters) { return rawEntry(std::string(letters, 'x')); };
  const Case cases[] = {
      {"DSL runs, text view", text, dslLine, 1'000},
      {"DSL runs, paragraph view", rows, dslLine, 1'000},
      {"styled HTML runs", html, styledLine, 500},
      {"styled HTML word", html, boldWord, 50'000},
      {"plain-text word", plain, word, 50'000},
  };
  for (const auto& c : cases) {
    ViewHarness harness;
    auto view = c.make(harness);
    testing::showInWindow(*view);
    const double small = showCost(*view, c.entry(c.size));
    const double large = showCost(*view, c.entry(4 * c.size));
    EXPECT_LT(large, 8 * small) << c.name << ": " << small << " s, then " << large << " s";
  }
}

// A word too long to wrap at word boundaries wraps anywhere (every letter still shown and found
// where it is); the next article wraps at words again. Light, dark and right to left.
TEST(LongLines, LongWordWrapsAnywhereAndStaysFindable) {
  const std::string word(5'000, 'x');
  for (const char* look : {"light", "dark", "rtl"}) {
    ViewHarness harness;
    PlainTextView view(harness.environment());
    if (std::string(look) == "dark") view.setPalette(testing::darkPalette());
    if (std::string(look) == "rtl") view.setLayoutDirection(Qt::RightToLeft);
    view.setAutoFillBackground(true);
    testing::showInWindow(view);
    view.showArticle(ArticleInput{rawEntry("before " + word + " needle after"), std::nullopt, {}});
    EXPECT_EQ(view.browser()->wordWrapMode(), QTextOption::WrapAnywhere) << look;
    EXPECT_EQ(view.searchedText().size(), 7 + 5'000 + 13);
    // Lines full to the view's width: the word is not on one line running off it.
    EXPECT_GT(view.browser()->document()->size().height(), 10 * view.browser()->fontMetrics().height()) << look;
    EXPECT_LE(view.browser()->document()->size().width(), view.browser()->viewport()->width() + 1) << look;
    harness.findModel.articleChanged();
    harness.findModel.setQuery("needle");
    ASSERT_TRUE(testing::waitFor([&] { return view.browser()->findSelections().size() == 1; })) << look;
    const auto& found = view.browser()->findSelections().front().cursor;
    EXPECT_EQ(found.selectionStart(), 7 + 5'000 + 1) << look;
    EXPECT_EQ(found.selectedText(), QStringLiteral("needle")) << look;
    testing::saveScreenshot(view, QStringLiteral("article_text_long_word_%1").arg(QLatin1String(look)));
    harness.findModel.clear();
    view.showArticle(ArticleInput{rawEntry("short words only"), std::nullopt, {}});
    EXPECT_EQ(view.browser()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere) << look;
  }
}

// HTML of styled text is drawn natively up to 2,000 runs on one line; more go to the web view.
TEST(LongLines, HtmlWithTooManyRunsOnALineGoesToTheWebView) {
  const ArticleViewSetup setup;
  struct Case {
    std::size_t pairs;
    ArticleViewVariant variant;
  };
  for (const Case c : {Case{1'000, ArticleViewVariant::simpleHtml}, Case{1'001, ArticleViewVariant::html}}) {
    EXPECT_EQ(articleViewVariant(*styledLine(c.pairs), setup), c.variant) << c.pairs;
    // The same runs over many lines stay native.
    std::string lines;
    for (std::size_t i = 0; i < c.pairs; ++i) lines += "<b>a</b><i>b</i><br>";
    EXPECT_EQ(articleViewVariant(*htmlEntry(lines), setup), ArticleViewVariant::simpleHtml) << c.pairs;
  }
}

}  // namespace
}  // namespace tarnwick::ui::long_lines
