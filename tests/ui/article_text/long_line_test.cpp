// Articles of one long line: many styled runs, or one word of many letters. Showing one costs the
// UI thread time that grows with its size, not with its square (measured in the thread's own
// CPU time, best of three, so a busy machine does not decide); a word too long to wrap at word
// boundaries wraps anywhere and stays whole for find; a line of more styled runs than a native
// line draws keeps every letter, findable, in a bounded number of formats, its links and sounds
// still live; and HTML with too many runs on a line goes to the web view.
#include <gtest/gtest.h>

#include <time.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "article/structured_link.h"
#include "article_fixtures.h"
#include "runtime/log.h"
#include "ui/article/article_view_factory.h"
#include "ui/article/structured/simple_html_view.h"
#include "ui/article/structured/structured_document.h"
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

// One DSL paragraph: `runs` runs bold and plain in turn ("w0 ", "w1 ", …), then `links`
// cross-references ("r0 " to "r0", …), a sound ("meow.wav") and "needle"; with the line's text.
std::pair<std::shared_ptr<const dict::DictionaryEntry>, QString> dslLineWithLinks(std::size_t runs, std::size_t links) {
  using S = dict::DSLRun::Styles;
  std::vector<dict::DSLRun> line;
  QString text;
  for (std::size_t i = 0; i < runs; ++i) {
    const std::string word = "w" + std::to_string(i) + " ";
    line.emplace_back(word, i % 2 ? S{} : S::bold, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    text += QString::fromStdString(word);
  }
  for (std::size_t i = 0; i < links; ++i) {
    const std::string word = "r" + std::to_string(i);
    line.emplace_back(word + " ", S{}, word, std::nullopt, std::nullopt, std::nullopt);
    text += QString::fromStdString(word + " ");
  }
  line.emplace_back("\U0001F50A", S{}, std::nullopt, "meow.wav", std::nullopt, std::nullopt);
  line.emplace_back(" needle", S{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  text += QStringLiteral("\U0001F50A needle");
  std::vector<dict::DSLParagraph> paragraphs;
  paragraphs.emplace_back(0, std::move(line));
  return {std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                        dict::EntryMarkup::structured(std::move(paragraphs)),
                                                        dict::DictionaryFormat::dsl, "T"),
          text};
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
      {"DSL links, text view", text, [](std::size_t links) { return dslLineWithLinks(0, links).first; }, 2'000},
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

// A line of more runs than a native line draws styled: a DSL card of one paragraph of 130,000
// runs (930 KB of text, about the 1 MiB an article may have), the same paragraph of 20,000 runs in the
// paragraph view, and a styled-HTML line of 20,000 runs shown in the native view. Each block holds
// a bounded number of format ranges, the first runs keep their own formats and the rest are
// plain, every letter is there and find selects the word at the line's end; one log line for the
// article. Light, dark and right to left; the application's font (no font of its own needed).
TEST(LongLines, TooManyRunsOnALineKeepEveryLetterInBoundedFormats) {
  using S = dict::DSLRun::Styles;
  // Runs "w0 ", "w1 ", … bold and plain in turn, then "needle" (plain).
  const auto dslCard = [](std::size_t runs) {
    std::vector<dict::DSLRun> line;
    QString text;
    for (std::size_t i = 0; i < runs; ++i) {
      line.emplace_back("w" + std::to_string(i) + " ", i % 2 ? S{} : S::bold, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt);
      text += QLatin1Char('w') + QString::number(i) + QLatin1Char(' ');
    }
    line.emplace_back("needle", S{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    std::vector<dict::DSLParagraph> paragraphs;
    paragraphs.emplace_back(0, std::move(line));
    return std::pair{std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                                   dict::EntryMarkup::structured(std::move(paragraphs)),
                                                                   dict::DictionaryFormat::dsl, "T"),
                     text + QStringLiteral("needle")};
  };
  const auto htmlLine = [](std::size_t pairs) {
    std::string html;
    for (std::size_t i = 0; i < pairs; ++i) html += "<b>a</b><i>b</i>";
    return std::pair{htmlEntry(html + "needle"), QStringLiteral("ab").repeated(static_cast<qsizetype>(pairs)) +
                                                     QStringLiteral("needle")};
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TextArticleView>(ViewHarness&)> make;
    std::pair<std::shared_ptr<const dict::DictionaryEntry>, QString> article;  // the entry and its text
    const char* lastBold;  // the text of the line's last bold run
    QTextOption::WrapMode wrap;  // words wrap at their ends, one word of 20,000 letters anywhere
    const char* look;
  };
  const auto text = [](ViewHarness& h) { return std::make_unique<StructuredTextView>(h.environment()); };
  const auto rows = [](ViewHarness& h) { return std::make_unique<StructuredParagraphView>(h.environment()); };
  const auto html = [](ViewHarness& h) { return std::make_unique<SimpleHtmlView>(h.environment()); };
  const auto words = QTextOption::WrapAtWordBoundaryOrAnywhere;
  const Case cases[] = {
      {"DSL card of 130,000 runs, text view", text, dslCard(130'000), "w129998", words, "light"},
      {"DSL paragraph of 20,000 runs, paragraph view", rows, dslCard(20'000), "w19998", words, "dark"},
      {"styled HTML line of 20,000 runs", html, htmlLine(10'000), "a", QTextOption::WrapAnywhere, "rtl"},
  };
  ASSERT_GT(std::get<1>(cases[0].article).size(), 900'000);
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    struct SinkScope {
      runtime::LogSink previous;
      ~SinkScope() { runtime::setLogSink(std::move(previous)); }
    } sink{runtime::setLogSink([&](const runtime::LogRecord& record) {
      if (record.category == "article-text") logged.emplace_back(record.message);
    })};
    ViewHarness harness;
    auto view = c.make(harness);
    if (std::string(c.look) == "dark") view->setPalette(testing::darkPalette());
    if (std::string(c.look) == "rtl") view->setLayoutDirection(Qt::RightToLeft);
    view->setAutoFillBackground(true);
    testing::showInWindow(*view);
    QSignalSpy painted(view.get(), &ArticleView::painted);
    view->showArticle(ArticleInput{c.article.first, std::nullopt, {}});
    ASSERT_TRUE(testing::waitFor([&] { return !painted.isEmpty(); })) << c.name;
    const QTextDocument& document = *view->browser()->document();
    EXPECT_EQ(document.toPlainText(), c.article.second) << c.name;
    EXPECT_EQ(view->browser()->wordWrapMode(), c.wrap) << c.name;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      std::size_t ranges = 0;
      for (auto it = block.begin(); !it.atEnd(); ++it) ++ranges;
      EXPECT_LE(ranges, kMostStyledRunsOnALine + 1) << c.name;
    }
    QTextCursor at(view->browser()->document());
    at.setPosition(1);
    EXPECT_GT(at.charFormat().fontWeight(), QFont::Normal) << c.name << ": the first run keeps its bold";
    QTextCursor end(view->browser()->document());
    end.movePosition(QTextCursor::End);
    const QTextCursor lastBold = document.find(QString::fromLatin1(c.lastBold), end, QTextDocument::FindBackward);
    ASSERT_FALSE(lastBold.isNull()) << c.name;
    at.setPosition(lastBold.selectionStart() + 1);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Normal) << c.name << ": a run past the bound is plain";
    EXPECT_EQ(logged.size(), 1u) << c.name;
    harness.findModel.articleChanged();
    harness.findModel.setQuery("needle");
    ASSERT_TRUE(testing::waitFor([&] { return view->browser()->findSelections().size() == 1; })) << c.name;
    const auto& found = view->browser()->findSelections().front().cursor;
    EXPECT_EQ(found.selectionStart(), c.article.second.size() - 6) << c.name;
    EXPECT_EQ(found.selectedText(), QStringLiteral("needle")) << c.name;
    testing::saveScreenshot(*view, QStringLiteral("article_text_bounded_runs_%1").arg(QLatin1String(c.look)));
    harness.findModel.clear();
  }
}

// Links and sounds after the bound keep their own formats and stay live: clicking the
// cross-reference after 3,000 styled runs follows it and clicking the sound plays it (from the
// fixture DSL's archive), in both views; on a hostile line of 130,000 links the last one is still
// its own anchor and follows its word, while no block holds more than about three times the
// bound of format ranges (the line goes on in further blocks) and every letter is there in
// order. Light, dark and right to left; the application's font.
TEST(LongLines, LinksAndSoundsAfterTheBoundStayLive) {
  const auto* fixture = testing::fixtureDsl();
  ASSERT_TRUE(fixture);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TextArticleView>(ViewHarness&)> make;
    std::size_t runs;
    std::size_t links;
    const char* look;
  };
  const auto text = [](ViewHarness& h) { return std::make_unique<StructuredTextView>(h.environment()); };
  const auto rows = [](ViewHarness& h) { return std::make_unique<StructuredParagraphView>(h.environment()); };
  const Case cases[] = {
      {"3,000 runs, a link and a sound, text view", text, 3'000, 1, "light"},
      {"3,000 runs, a link and a sound, paragraph view", rows, 3'000, 1, "dark"},
      {"130,000 links, text view", text, 0, 130'000, "rtl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [entry, line] = dslLineWithLinks(c.runs, c.links);
    ViewHarness harness;
    harness.audio.setOutputProbe([] { return true; });  // Xvfb has no sound card
    auto view = c.make(harness);
    if (std::string(c.look) == "dark") view->setPalette(testing::darkPalette());
    if (std::string(c.look) == "rtl") view->setLayoutDirection(Qt::RightToLeft);
    view->setAutoFillBackground(true);
    testing::showInWindow(*view);
    QSignalSpy painted(view.get(), &ArticleView::painted);
    view->showArticle(ArticleInput{entry, fixture->companions, {}});
    ASSERT_TRUE(testing::waitFor([&] { return !painted.isEmpty(); }));
    ArticleTextBrowser& browser = *view->browser();
    const QTextDocument& document = *browser.document();
    EXPECT_EQ(document.toPlainText().remove(QChar::LineFeed), line) << "every letter, in order";
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      std::size_t ranges = 0;
      for (auto it = block.begin(); !it.atEnd(); ++it) ++ranges;
      EXPECT_LE(ranges, 3 * kMostStyledRunsOnALine + 1);
    }
    const std::string last = "r" + std::to_string(c.links - 1);
    const auto link = testing::findLink(document, [&](const QString& href) {
      return article::parseStructuredLink(href.toStdString()) == article::StructuredLink(article::CrossReferenceLink{last});
    });
    ASSERT_TRUE(link) << last << " is its own anchor";
    EXPECT_EQ(link->second - link->first, static_cast<int>(last.size()) + 1);
    const auto sound = testing::findLink(document, [](const QString& href) {
      return article::parseStructuredLink(href.toStdString()) == article::StructuredLink(article::SoundLink{"meow.wav"});
    });
    ASSERT_TRUE(sound);

    QTextCursor at(browser.document());
    at.setPosition(link->first);
    browser.setTextCursor(at);
    browser.ensureCursorVisible();
    QSignalSpy followed(view.get(), &ArticleView::crossReferenceActivated);
    testing::clickLink(browser, *link);
    ASSERT_TRUE(testing::waitFor([&] { return followed.count() == 1; }));
    EXPECT_EQ(followed[0][0].toString().toStdString(), last);
    testing::saveScreenshot(*view, QStringLiteral("article_text_links_after_bound_%1").arg(QLatin1String(c.look)));

    QSignalSpy finished(&harness.audio, &ArticleAudioPlayback::finished);
    QSignalSpy failed(&harness.audio, &ArticleAudioPlayback::failed);
    testing::clickLink(browser, *sound);
    ASSERT_TRUE(testing::waitFor([&] { return finished.count() + failed.count() > 0; }));
    EXPECT_EQ(failed.count(), 0) << harness.audio.failureMessage().toStdString();
  }
}

// HTML of styled text is drawn natively up to 1,000 runs on one line; more go to the web view.
TEST(LongLines, HtmlWithTooManyRunsOnALineGoesToTheWebView) {
  const ArticleViewSetup setup;
  struct Case {
    std::size_t pairs;
    ArticleViewVariant variant;
  };
  for (const Case c : {Case{500, ArticleViewVariant::simpleHtml}, Case{501, ArticleViewVariant::html}}) {
    EXPECT_EQ(articleViewVariant(*styledLine(c.pairs), setup), c.variant) << c.pairs;
    // The same runs over many lines stay native.
    std::string lines;
    for (std::size_t i = 0; i < c.pairs; ++i) lines += "<b>a</b><i>b</i><br>";
    EXPECT_EQ(articleViewVariant(*htmlEntry(lines), setup), ArticleViewVariant::simpleHtml) << c.pairs;
  }
}

}  // namespace
}  // namespace tarnwick::ui::long_lines
