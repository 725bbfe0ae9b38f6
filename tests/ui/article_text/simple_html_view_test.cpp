// The simple HTML view: each kind of styled run becomes its character format (sizes, weight,
// italic, lines, small capitals, sub- and superscript, fixed width), colours as the web view's
// dark style draws them (backgrounds kept, text lifted to contrast 4.5 against what lies under
// it), paragraph gaps, and the zoom scaling the type.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTextBlock>

#include <functional>

#include "article/structured_styling.h"
#include "ui/article/structured/fixed_width_font.h"
#include "ui/article/structured/simple_html_view.h"
#include "text_format_probe.h"
#include "view_harness.h"

namespace tarnwick::ui {
namespace {

// Shows one sample article in which each kind of run under test has a word of its own, then looks
// up each word in the rendered document and checks the format found there. htmlEntry wraps the
// markup as an entry, the view turns it into a document, and formatOf reads a word's format back
// out. The test runs once light and once dark with a fresh view, and sets the look and the zoom
// after the article is on the page, so both must reach text already shown.
constexpr const char* kArticle =
    "<small>small</small> <big>big</big> <b>bold</b> <i>italic</i> <u>under</u> <s>struck</s><br>"
    "<span style=\"font-variant:small-caps\">caps</span> H<sub>sub</sub>x<sup>sup</sup> <tt>fixed</tt>"
    "<p><span style=\"color:#0000cd\">blue</span> <span style=\"background-color:#ffff00\">marked</span> "
    "<span style=\"color:#fff8dc;background-color:#ffff00\">pale</span></p>";

std::shared_ptr<const dict::DictionaryEntry> htmlEntry(const std::string& html) {
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::html(html),
                                                       dict::DictionaryFormat::stardict, "T");
}

// A missing word is reported by name and yields a default format, so the checks that follow still
// run. EXPECT is used because gtest's ASSERT macros only work in functions that return void.
QTextCharFormat formatOf(const QTextDocument& document, const QString& word) {
  const auto format = testing::formatAtText(document, word);
  EXPECT_TRUE(format) << word.toStdString();
  return format.value_or(QTextCharFormat());
}

TEST(SimpleHtmlView, EachRunKindBecomesItsFormatAndColoursFollowThePage) {
  testing::ViewHarness harness;
  for (const bool dark : {false, true}) {
    SimpleHtmlView view(harness.environment());
    if (dark) view.setPalette(testing::darkPalette());
    view.setAutoFillBackground(true);
    testing::showInWindow(view);
    view.showArticle(ArticleInput{htmlEntry(kArticle), std::nullopt, {}, {}});
    ArticleLook look;
    look.dark = dark;
    view.setLook(look);
    const QTextDocument& document = *view.browser()->document();
    const double base = article::kBaseTypeSize;

    struct Kind {
      const char* word;
      std::function<bool(const QTextCharFormat&)> holds;
    };
    // Sizes step by a factor of 1.2 from the base: with a base of 12 points, small would be 10 and
    // big 14.4. Some checks also rule out a neighbour's style, such as bold carried over into
    // italic.
    const Kind kinds[] = {
        {"small", [&](const QTextCharFormat& f) { return std::abs(f.fontPointSize() - base / 1.2) < 0.01; }},
        {"big", [&](const QTextCharFormat& f) { return std::abs(f.fontPointSize() - base * 1.2) < 0.01; }},
        {"bold", [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }},
        {"italic", [](const QTextCharFormat& f) { return f.fontItalic() && f.fontWeight() == QFont::Normal; }},
        {"under", [](const QTextCharFormat& f) { return f.fontUnderline() && !f.fontStrikeOut(); }},
        {"struck", [](const QTextCharFormat& f) { return f.fontStrikeOut(); }},
        {"caps", [](const QTextCharFormat& f) { return f.fontCapitalization() == QFont::SmallCaps; }},
        {"sub", [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSubScript; }},
        {"sup", [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSuperScript; }},
        // (whatever fixed-width family the view resolves, its letters have equal advances;
        // QFontInfo::fixedPitch() misreports some fixed-width families, so it is not asked)
        {"fixed", [](const QTextCharFormat& f) { return hasEqualAdvances(f.font()); }},
    };
    for (const Kind& kind : kinds) {
      EXPECT_TRUE(kind.holds(formatOf(document, QString::fromLatin1(kind.word)))) << kind.word << " dark " << dark;
    }

    // Two lines, then the paragraph with its gap above.
    ASSERT_EQ(document.blockCount(), 3);
    // The line break and the paragraph each begin a block, which makes three with the first line;
    // the last one's top margin is one base type size.
    EXPECT_EQ(document.lastBlock().blockFormat().topMargin(), base);
    const QColor page = dark ? QColor(0x20, 0x1e, 0x16) : QColor(Qt::white);
    const QColor blue = formatOf(document, "blue").foreground().color();
    // One comparison covers both passes: light must keep the exact 0000cd, dark must have changed
    // it.
    EXPECT_EQ(blue == QColor(0x00, 0x00, 0xcd), !dark) << blue.name().toStdString();
    if (dark) {
      EXPECT_GE(testing::contrastRatio(blue, page), 4.5);
    }
    const QColor yellow(0xff, 0xff, 0x00);
    for (const char* word : {"marked", "pale"}) {
      const QTextCharFormat marked = formatOf(document, QString::fromLatin1(word));
      EXPECT_EQ(marked.background().color(), yellow) << word << ": the background stays";
      // Measured against the yellow, not the page, since that is what lies under these words. In
      // the light pass the bound is 0, as the article's colours stay as written there: cream on
      // yellow has a ratio near 1.
      EXPECT_GE(testing::contrastRatio(marked.foreground().color(), yellow), dark ? 4.5 : 0) << word;
    }
    EXPECT_EQ(formatOf(document, "pale").foreground().color() == QColor(0xff, 0xf8, 0xdc), !dark);
    testing::saveScreenshot(view, QStringLiteral("article_simple_html_kinds_") + (dark ? "dark" : "light"));

    view.setZoom(2);
    // Zoom keeps the proportions between runs: at zoom 2, a base of 12 would give 20 points for
    // small.
    EXPECT_NEAR(formatOf(*view.browser()->document(), "small").fontPointSize(), 2 * base / 1.2, 0.01);
  }
}

}  // namespace
}  // namespace tarnwick::ui
