// Find in the structured and plain-text views through the window's find model: the same counts
// in every renderer over text whose case folding changes lengths ("İstanbul", "Straße" for
// "STRASSE", the "ﬁ" ligature), paint on exactly the matched characters, and the late count of
// a dismantled view never overwriting the new view's.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>

#include "article_fixtures.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"
#include "view_harness.h"

namespace tarnwick::ui {
namespace {

using testing::ViewHarness;

const std::vector<std::string> kLines = {
    "😀 İstanbul and İSTANBUL", "Straße, STRASSE, strasse", "ﬁne fine", "café cafe\u0301", "xab", "", "abab",
};

std::shared_ptr<const dict::DictionaryEntry> structuredEntry() {
  std::vector<dict::DSLParagraph> paragraphs;
  for (const auto& line : kLines) {
    paragraphs.emplace_back(1, std::vector<dict::DSLRun>{dict::DSLRun(line, dict::DSLRun::Styles{}, {}, {}, {}, {})});
  }
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"find"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "Find");
}

std::shared_ptr<const dict::DictionaryEntry> rawEntry() {
  std::string text;
  for (const auto& line : kLines) text += line + "\n";
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"find"},
                                                       dict::EntryMarkup::rawText(text), dict::DictionaryFormat::dictd,
                                                       "Find");
}

struct FindCase {
  std::string query;
  bool caseSensitive;
  bool tokenized;
  std::int64_t count;
};

const FindCase kCases[] = {
    {"İSTANBUL", false, false, 2}, {"istanbul", false, false, 0}, {"STRASSE", false, false, 3},
    {"STRASSE", true, false, 1},   {"FINE", false, false, 2},     {"café", false, false, 2},
    {"ab", false, false, 3},       {"fine ab", false, true, 5},   {"😀", false, false, 1},
};

enum class Renderer { text, paragraphs, plain };

std::unique_ptr<ArticleView> make(Renderer renderer, ViewHarness& harness) {
  switch (renderer) {
    case Renderer::text: return std::make_unique<StructuredTextView>(harness.environment());
    case Renderer::paragraphs: return std::make_unique<StructuredParagraphView>(harness.environment());
    case Renderer::plain: return std::make_unique<PlainTextView>(harness.environment());
  }
  return nullptr;
}

// Sets the query and waits for the count of the request it makes.
bool search(ViewHarness& harness, const FindCase& c) {
  auto& model = harness.findModel;
  model.setCaseSensitive(c.caseSensitive);
  model.setTokenized(c.tokenized);
  model.setQuery(c.query);
  return testing::waitFor([&] {
    const auto request = model.request.get();
    return request.query == c.query && request.caseSensitive == c.caseSensitive && request.tokenized == c.tokenized &&
           model.matchCount.get() == c.count;
  }, std::chrono::seconds(30));
}

TEST(FindInViews, CaseFoldingTableGivesTheSameCountsInEveryRenderer) {
  for (const Renderer renderer : {Renderer::text, Renderer::paragraphs, Renderer::plain}) {
    ViewHarness harness;
    auto view = make(renderer, harness);
    testing::showInWindow(*view);
    const auto entry = renderer == Renderer::plain ? rawEntry() : structuredEntry();
    view->showArticle(ArticleInput{entry, std::nullopt, {}});
    harness.findModel.articleChanged();
    for (const auto& c : kCases) {
      EXPECT_TRUE(search(harness, c)) << "renderer " << static_cast<int>(renderer) << " query " << c.query
                                      << " count " << harness.findModel.matchCount.get();
    }
    harness.findModel.clear();
  }
}

// The paint covers exactly the characters matched: "Straße" for "STRASSE", "ﬁne" for "FINE".
TEST(FindInViews, PaintCoversTheMatchedCharactersAndTheCurrentOne) {
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(ArticleInput{structuredEntry(), std::nullopt, {}});
  harness.findModel.articleChanged();
  ASSERT_TRUE(search(harness, {"STRASSE", false, false, 3}));
  ASSERT_TRUE(testing::waitFor([&] { return text.browser()->findSelections().size() == 3; }));
  auto selections = text.browser()->findSelections();
  EXPECT_EQ(selections[0].cursor.selectedText(), QStringLiteral("Straße"));
  EXPECT_EQ(selections[0].format.background().color(), QColor(0xff, 0x9a, 0x3d));
  EXPECT_EQ(selections[1].format.background().color(), QColor(0xff, 0xf2, 0xa8));
  harness.findModel.next();
  ASSERT_TRUE(testing::waitFor(
      [&] { return text.browser()->findSelections()[1].format.background().color() == QColor(0xff, 0x9a, 0x3d); }));
  ASSERT_TRUE(search(harness, {"FINE", false, false, 2}));
  ASSERT_TRUE(testing::waitFor([&] { return text.browser()->findSelections().size() == 2; }));
  EXPECT_EQ(text.browser()->findSelections()[0].cursor.selectedText(), QStringLiteral("ﬁne"));
  testing::saveScreenshot(text, QStringLiteral("article_text_find_fine"));
  harness.findModel.clear();
  ASSERT_TRUE(testing::waitFor([&] { return text.browser()->findSelections().isEmpty(); }));
  EXPECT_EQ(harness.findModel.matchCount.get(), 0);
}

// A view dismantled while its scan of a long article runs never reports into the new article.
TEST(FindInViews, DismantledViewNeverOverwritesTheNewCount) {
  ViewHarness harness(1);  // one pool thread: jobs run in the order given
  std::vector<dict::DSLParagraph> paragraphs;
  for (int i = 0; i < 20000; ++i) {
    paragraphs.emplace_back(0, std::vector<dict::DSLRun>{dict::DSLRun("a banana and a papaya", {}, {}, {}, {}, {})});
  }
  const auto big = std::make_shared<const dict::DictionaryEntry>(
      std::vector<std::string>{"big"}, dict::EntryMarkup::structured(std::move(paragraphs)),
      dict::DictionaryFormat::dsl, "Big");
  harness.findModel.setQuery("a");
  auto first = std::make_unique<StructuredTextView>(harness.environment());
  first->showArticle(ArticleInput{big, std::nullopt, {}});
  harness.findModel.articleChanged();  // the first view's scan of the big article starts
  first.reset();
  PlainTextView second(harness.environment());
  second.showArticle(ArticleInput{std::make_shared<const dict::DictionaryEntry>(
                                      std::vector<std::string>{"small"}, dict::EntryMarkup::rawText("a b a"),
                                      dict::DictionaryFormat::dictd, "Small"),
                                  std::nullopt, {}});
  harness.findModel.articleChanged();
  ASSERT_TRUE(testing::waitFor([&] { return harness.findModel.matchCount.get() == 2; }));
  // Every job handed to the pool before this marker has ended once it runs; then what they
  // posted back has been delivered once the events are processed.
  std::atomic<bool> marker{false};
  harness.pool.submit(runtime::TaskPriority::userInitiated, [&](std::stop_token) { marker = true; });
  ASSERT_TRUE(testing::waitFor([&] { return marker.load(); }));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.findModel.matchCount.get(), 2);
  EXPECT_EQ(harness.findModel.counterText("en"), "1 / 2");
}

}  // namespace
}  // namespace tarnwick::ui
