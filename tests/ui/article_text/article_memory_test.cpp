// What an article view keeps of the articles it showed: only the document on show. Each native
// view (structured text, paragraphs, preformatted, styled HTML, plain text) is handed a hundred
// small articles and then a large one ten times; after every show it owns one document, and every
// document it showed before has been destroyed (counted through their destroyed() signals, not
// guessed from the process's memory).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/article/article_view_factory.h"
#include "ui/article/text/article_text_browser.h"
#include "ui/article/text/text_article_view.h"
#include "view_harness.h"

namespace tarnwick::ui::article_memory {
namespace {

using Entry = std::shared_ptr<const dict::DictionaryEntry>;

// A DSL card of `paragraphs` paragraphs, each a bold word, a cross-reference and plain text.
Entry dslCard(const std::string& word, std::size_t paragraphs) {
  using S = dict::DSLRun::Styles;
  std::vector<dict::DSLParagraph> out;
  for (std::size_t i = 0; i < paragraphs; ++i) {
    std::vector<dict::DSLRun> runs;
    runs.emplace_back(word + " ", S::bold, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    runs.emplace_back("see " + std::to_string(i), S{}, "ref" + std::to_string(i), std::nullopt, std::nullopt,
                      std::nullopt);
    runs.emplace_back(" and some plain text after it.", S{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    out.emplace_back(static_cast<int>(i % 3), std::move(runs));
  }
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{word},
                                                       dict::EntryMarkup::structured(std::move(out)),
                                                       dict::DictionaryFormat::dsl, "Cards");
}

Entry htmlCard(const std::string& word, std::size_t lines, dict::DictionaryFormat format) {
  std::string html = format == dict::DictionaryFormat::dictd ? "<pre>" : "";
  for (std::size_t i = 0; i < lines; ++i) {
    html += format == dict::DictionaryFormat::dictd ? word + " line " + std::to_string(i) + "\n"
                                                    : "<b>" + word + "</b> <i>line " + std::to_string(i) + "</i><br>";
  }
  if (format == dict::DictionaryFormat::dictd) html += "</pre>";
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{word}, dict::EntryMarkup::html(html),
                                                       format, "Pages");
}

Entry textCard(const std::string& word, std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += word + " line " + std::to_string(i) + "\n";
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{word}, dict::EntryMarkup::rawText(text),
                                                       dict::DictionaryFormat::stardict, "Text");
}

// The documents `view` owns now.
qsizetype documentsOf(const QWidget& view) { return view.findChildren<QTextDocument*>().size(); }

TEST(ArticleMemory, EveryTextViewKeepsOnlyTheDocumentOnShow) {
  struct Case {
    const char* name;
    ArticleViewVariant variant;
    // The i-th article: a small one, or (large) one of about a megabyte of text.
    std::function<Entry(std::size_t i, bool large)> entry;
  };
  const Case cases[] = {
      {"structured text", ArticleViewVariant::structuredText,
       [](std::size_t i, bool large) { return dslCard("w" + std::to_string(i), large ? 4'000 : 8); }},
      {"paragraphs", ArticleViewVariant::structuredParagraphs,
       [](std::size_t i, bool large) { return dslCard("w" + std::to_string(i), large ? 4'000 : 8); }},
      {"preformatted", ArticleViewVariant::preformattedText,
       [](std::size_t i, bool large) {
         return htmlCard("w" + std::to_string(i), large ? 12'000 : 8, dict::DictionaryFormat::dictd);
       }},
      {"styled HTML", ArticleViewVariant::simpleHtml,
       [](std::size_t i, bool large) {
         return htmlCard("w" + std::to_string(i), large ? 6'000 : 8, dict::DictionaryFormat::stardict);
       }},
      {"plain text", ArticleViewVariant::plainText,
       [](std::size_t i, bool large) { return textCard("w" + std::to_string(i), large ? 12'000 : 8); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ViewHarness harness;
    ArticleViewSetup setup;
    setup.environment = harness.environment();
    std::unique_ptr<ArticleView> view(makeArticleView(c.variant, setup, nullptr));
    ASSERT_TRUE(qobject_cast<TextArticleView*>(view.get()));
    testing::showInWindow(*view);
    QSignalSpy painted(view.get(), &ArticleView::painted);
    int shown = 0;
    int destroyed = 0;
    qsizetype most = 0;  // documents owned after a show, at most
    const auto show = [&](const Entry& entry) {
      view->showArticle(ArticleInput{entry, std::nullopt, {}});
      ++shown;
      QObject::connect(static_cast<TextArticleView*>(view.get())->browser()->document(), &QObject::destroyed,
                       [&destroyed] { ++destroyed; });
      EXPECT_TRUE(testing::waitFor([&] { return painted.count() >= shown; }));
      most = std::max(most, documentsOf(*view));
    };
    for (std::size_t i = 0; i < 100; ++i) show(c.entry(i, false));
    const Entry large = c.entry(100, true);
    for (int i = 0; i < 10; ++i) show(large);
    EXPECT_EQ(most, 1) << "one document at a time";
    EXPECT_EQ(destroyed, shown - 1) << "every document but the one on show is gone";
    view.reset();
    EXPECT_EQ(destroyed, shown) << "and that one goes with its view";
  }
}

}  // namespace
}  // namespace tarnwick::ui::article_memory
