// Entries collapsed into one result row, shown as one article by every text renderer: each entry
// in order, a rule between two, and find counting over them all. GCIDE's five "Hide" entries in
// the preformatted view, small structured, HTML and raw-text entries in the others.
#include <gtest/gtest.h>

#include <QTextBlock>

#include "article_fixtures.h"
#include "ui/article/structured/preformatted_text_view.h"
#include "ui/article/structured/simple_html_view.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"
#include "view_harness.h"

namespace tarnwick::ui {
namespace {

using Shared = std::shared_ptr<const dict::DictionaryEntry>;

Shared structured(const std::string& text) {
  std::vector<dict::DSLParagraph> paragraphs;
  paragraphs.emplace_back(1, std::vector<dict::DSLRun>{dict::DSLRun(text, dict::DSLRun::Styles{}, {}, {}, {}, {})});
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"hide"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "T");
}

Shared raw(const std::string& text) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"hide"}, dict::EntryMarkup::rawText(text),
                                                       dict::DictionaryFormat::sdict, "T");
}

Shared html(const std::string& html) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"hide"}, dict::EntryMarkup::html(html),
                                                       dict::DictionaryFormat::stardict, "T");
}

// The reason is the only text given to such an entry, and the plain text case expects to find it
// in the article.
Shared unavailable(const std::string& reason) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"hide"},
                                                       dict::EntryMarkup::unavailable(reason),
                                                       dict::DictionaryFormat::sdict, "T");
}

// Counts the blocks that carry Qt's horizontal rule property, which is how a QTextDocument stores
// a rule. Only the presence of the property matters, not the width it holds.
int rules(const QTextDocument& document) {
  int n = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) ++n;
  }
  return n;
}

TEST(CollapsedEntries, EveryTextRendererShowsEachEntryInOrderWithRulesAndFindsInAll) {
  // Stays empty when the dictionary cannot be loaded; the GCIDE case is then left out and the
  // other cases still run.
  std::vector<Shared> gcide;
  if (const auto* dictionary = testing::dictdDictionary("gcide")) {
    for (auto& entry : dictionary->source->lookupExact("Hide")) {
      gcide.push_back(std::make_shared<const dict::DictionaryEntry>(std::move(entry)));
    }
  }
  struct Case {
    // Also decides the screenshot: a name starting with "preformatted" gets one at the end of the
    // loop.
    const char* name;
    std::function<std::unique_ptr<TextArticleView>(ArticleEnvironment)> make;
    // Must hold at least one entry: the first becomes the article's main entry, the others follow
    // it in the same input.
    std::vector<Shared> entries;
    std::vector<QString> inOrder;  // texts the article holds, in this order
    QString query;                 // a word of the later entries only
    std::int64_t count;
  };
  // Some rows mix kinds of markup, so a renderer must also show entries that are not of its main
  // kind. In the plain case "to conceal\nconceal" holds the word twice, hence a count of 2; the
  // first entry lacks it, so a search limited to that entry would find 0.
  std::vector<Case> cases{
      {"structured text", [](ArticleEnvironment e) { return std::make_unique<StructuredTextView>(e); },
       {structured("to flog"), structured("to conceal"), raw("a skin")}, {"to flog", "to conceal", "a skin"}, "conceal", 1},
      {"paragraphs", [](ArticleEnvironment e) { return std::make_unique<StructuredParagraphView>(e); },
       {structured("to flog"), structured("to conceal")}, {"to flog", "to conceal"}, "conceal", 1},
      {"plain", [](ArticleEnvironment e) { return std::make_unique<PlainTextView>(e); },
       {raw("to flog"), raw("to conceal\nconceal"), unavailable("damaged")}, {"to flog", "to conceal", "damaged"},
       "conceal", 2},
  };
  // (A row whose later entry needs the browser, a link or a picture, is given the web view by the
  // article pane: this view gets only rows of styled text.)
  cases.push_back({"simple html", [](ArticleEnvironment e) { return std::make_unique<SimpleHtmlView>(e); },
                   {html("to <b>flog</b>"), html("<i>to conceal</i><br>conceal"), raw("a skin")},
                   {"to flog", "to conceal", "a skin"}, "conceal", 2});
  // The expected texts and the count are written for exactly five entries; with another number the
  // case is skipped, not failed.
  if (gcide.size() == 5) {
    cases.push_back({"preformatted (GCIDE)", [](ArticleEnvironment e) { return std::make_unique<PreformattedTextView>(e); },
                     gcide, {"To flog", "To conceal", "To lie concealed", "A measure of land", "The skin of an animal"},
                     "acres", 1});
  }
  for (const Case& c : cases) {
    // Declared before the view and so destroyed after it, because the view is built on the
    // harness's environment.
    testing::ViewHarness harness;
    auto view = c.make(harness.environment());
    testing::showInWindow(*view);
    ArticleInput input{c.entries.front(), std::nullopt, {}, {c.entries.begin() + 1, c.entries.end()}};
    view->showArticle(input);
    const QString text = view->searchedText();
    qsizetype at = 0;
    for (const QString& part : c.inOrder) {
      // The search starts where the previous text was found, so a text that occurs only earlier
      // gives -1 and fails. After a miss, the max below keeps the last good position, and the
      // remaining texts are still checked from there.
      const qsizetype found = text.indexOf(part, at);
      EXPECT_GE(found, at) << c.name << ": " << part.toStdString();
      at = std::max(at, found);
    }
    // Rules stand between entries, with none after the last: three entries need 2, two need 1.
    EXPECT_EQ(rules(*view->browser()->document()), static_cast<int>(c.entries.size()) - 1) << c.name;
    harness.findModel.articleChanged();
    harness.findModel.setQuery(c.query.toStdString());
    // The count is polled until it matches, so one that arrives late does not fail the test; on a
    // timeout the message shows the last value.
    EXPECT_TRUE(testing::waitFor([&] { return harness.findModel.matchCount.get() == c.count; }))
        << c.name << ": " << harness.findModel.matchCount.get();
    if (std::string(c.name).starts_with("preformatted")) testing::saveScreenshot(*view, "article_text_collapsed_gcide");
  }
}

}  // namespace
}  // namespace tarnwick::ui
