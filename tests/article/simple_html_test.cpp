/*
 * Checks how a small HTML subset is turned into lines of styled runs, and how the colours of such
 * a run are chosen for a light or dark page. simpleHtmlLines either accepts the whole input or
 * returns nothing, so the tests pair a table of accepted markup with lists of markup that must be
 * refused. The Pango test feeds the converter's output into the same function, which ties the two
 * together: what the converter writes must stay inside the subset. The colour tests start from a
 * finished style and measure the result by contrast.
 */
#include "article/simple_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article/dsl_text_color.h"
#include "article/article_color_scanner.h"
#include "article/simple_html_colors.h"
#include "formats/stardict/pango_markup.h"

namespace tarnwick::article {
namespace {

using Shift = SimpleHtmlStyle::Shift;

// A line written as its runs' texts with their styles; `gap`: a paragraph gap above it.
SimpleHtmlLine line(std::vector<SimpleHtmlRun> runs, bool gap = false) { return {std::move(runs), gap}; }
// Without a style argument the run has the default style, which is how the tables write plain
// text.
SimpleHtmlRun run(std::string text, SimpleHtmlStyle style = {}) { return {std::move(text), std::move(style)}; }
// Builds a style from the defaults by changing only what a row is about. The parameter is a plain
// function pointer, so the lambdas passed here must not capture anything.
SimpleHtmlStyle styled(void (*set)(SimpleHtmlStyle&)) {
  SimpleHtmlStyle s;
  set(s);
  return s;
}

// One row of the table: the markup, and the complete list of lines it must become.
struct Accepted {
  const char* html;
  std::vector<SimpleHtmlLine> lines;
};

// Neighbouring text of equal style ends up in one run, however the style was written. A
// "mediumblue" x followed by a "#0000cd" y is the single run "xy" with colour "0000cd". Colours
// are kept as six lower-case digits without "#", so the expected styles must be written that way.
TEST(SimpleHtml, AcceptedMarkupBecomesStyledLines) {
  const SimpleHtmlStyle bold = styled([](auto& s) { s.weight = 700; });
  const SimpleHtmlStyle italic = styled([](auto& s) { s.italic = true; });
  const SimpleHtmlStyle blue = styled([](auto& s) { s.colorHex = "0000cd"; });
  // Scales are worked out from the nesting. Two nested <small> give 1 / 1.2 / 1.2 = 1 / 1.44, and
  // <small> inside xx-large gives 2 / 1.2, because the keyword sets the size to 2 and the step
  // then divides it. A <br> at the very end adds no further line, so "d<br>" ends with the line
  // "d". Text that follows a closed <p> starts with a gap as well, which is why "c" expects one.
  const Accepted cases[] = {
      // Blanks collapse; none at a line's start or end; <br> ends a line, two a blank one.
      {"  a \n\t b  <br>\n  c<br><br>d<br>", {line({run("a b")}), line({run("c")}), line({}), line({run("d")})}},
      // A blank between two runs keeps the style of the run it follows.
      {"<b>a </b><i>b</i>", {line({run("a ", bold), run("b", italic)})}},
      {"<strong>a</strong><em>b</em>", {line({run("a", bold), run("b", italic)})}},
      // Paragraphs: <p> with a gap, <div> without; empty blocks add nothing.
      {"a<p>b</p>c<div>d</div><div></div>e",
       {line({run("a")}), line({run("b")}, true), line({run("c")}, true), line({run("d")}), line({run("e")})}},
      // Entities and numeric references; a bare '&' or '<' is text.
      {"&lt;&amp;&gt;&quot;&apos;&nbsp;&#233;&#x1F600; & < 3",
       {line({run("<&>\"'\u00A0\u00E9\U0001F600 & < 3")})}},
      {"<span style=\"color:#0000CD\">x</span>", {line({run("x", blue)})}},
      {"<font color=\"mediumblue\">x</font><font color=#0000cd>y</font>", {line({run("xy", blue)})}},
      {"<span style='color: rgb(0, 0, 205);'>x</span>", {line({run("x", blue)})}},
      {"<span style=\"background-color:#ffff00;font-weight:bold;font-style:oblique\">x</span>",
       {line({run("x", styled([](auto& s) {
                    s.backgroundHex = "ffff00";
                    s.weight = 700;
                    s.italic = true;
                  }))})}},
      {"<u>a</u><s>b</s><strike>c</strike>",
       {line({run("a", styled([](auto& s) { s.underline = true; })),
              run("bc", styled([](auto& s) { s.strikeOut = true; }))})}},
      {"<span style=\"text-decoration:underline line-through double\">x</span>",
       {line({run("x", styled([](auto& s) { s.underline = s.strikeOut = true; }))})}},
      {"<sub>a</sub><sup>b</sup>",
       {line({run("a", styled([](auto& s) { s.shift = Shift::subscript; })),
              run("b", styled([](auto& s) { s.shift = Shift::superscript; }))})}},
      {"<tt>a</tt><code>b</code><span style=\"font-family:monospace\">c</span>",
       {line({run("abc", styled([](auto& s) { s.monospace = true; }))})}},
      {"<span style=\"font-variant:small-caps\">a</span>",
       {line({run("a", styled([](auto& s) { s.smallCaps = true; }))})}},
      // Sizes: relative steps multiply, keywords set the size against the article's type.
      {"<small>a<small>b</small></small><big>c</big><span style=\"font-size:xx-large\"><small>d</small></span>",
       {line({run("a", styled([](auto& s) { s.scale = 1 / 1.2; })),
              run("b", styled([](auto& s) { s.scale = 1 / 1.44; })),
              run("c", styled([](auto& s) { s.scale = 1.2; })),
              run("d", styled([](auto& s) { s.scale = 2 / 1.2; }))})}},
      {"<span style=\"font-weight:300\">a</span><span>b</span><B>c</B>",
       {line({run("a", styled([](auto& s) { s.weight = 300; })), run("b"), run("c", bold)})}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto lines = simpleHtmlLines(c.html);
    ASSERT_TRUE(lines.has_value()) << c.html;
    // The sizes must agree before the loops below index both lists by the same number.
    ASSERT_EQ(lines->size(), c.lines.size()) << c.html;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const auto& got = (*lines)[i];
      const auto& want = c.lines[i];
      EXPECT_EQ(got.paragraphStart, want.paragraphStart) << c.html << " line " << i;
      ASSERT_EQ(got.runs.size(), want.runs.size()) << c.html << " line " << i;
      for (std::size_t r = 0; r < want.runs.size(); ++r) {
        EXPECT_EQ(got.runs[r].text, want.runs[r].text) << c.html;
        // The scale comes from repeated floating-point steps and may differ in its last bits from
        // the quotient written in the table, so it is compared with a tolerance.
        EXPECT_NEAR(got.runs[r].style.scale, want.runs[r].style.scale, 1e-9) << c.html;
        auto gotStyle = got.runs[r].style, wantStyle = want.runs[r].style;
        // With both scales set to 1, the equality below compares the remaining members exactly and
        // cannot fail on rounding that was already allowed.
        gotStyle.scale = wantStyle.scale = 1;
        EXPECT_TRUE(gotStyle == wantStyle) << c.html << " run " << r;
      }
    }
  }
}

// One element, attribute, property or value outside the subset refuses the whole text; it is not
// dropped while the rest is kept. "AT&T" is refused because a letter after "&" starts an entity
// name, whereas the accepted "& < 3" has a blank there. Tags must close in the order they were
// opened, so "<b><i>a</b></i>" fails although each tag has a partner.
TEST(SimpleHtml, RefusesMarkupOutsideTheSubset) {
  for (const char* html : {
           "<a href=\"x\">a</a>",                            // another element
           "<img src=x>",
           "<table><tr><td>a</td></tr></table>",
           "<script>alert(1)</script>",
           "<style>b{color:red}</style>",
           "<b class=\"k\">a</b>",                           // another attribute
           "<span id=\"k\">a</span>",
           "<span style=\"color:red\" title=\"x\">a</span>",
           "<p style=\"color:red\">a</p>",
           "<font face=\"Arial\">a</font>",
           "<span style=\"position:absolute\">a</span>",     // another property
           "<span style=\"color:url(x)\">a</span>",           // a value outside the tables
           "<span style=\"background-color:rgba(0,0,0,0)\">a</span>",
           "<span style=\"font-size:40px\">a</span>",
           "<span style=\"font-family:Arial\">a</span>",
           "<span style=\"color:red !important\">a</span>",
           "<span style=\"text-decoration:blink\">a</span>",
           "a<!-- c -->b",                                   // a comment, a declaration
           "<!DOCTYPE html>a",
           "<?xml version=\"1.0\"?>a",
           "&copy; 2024",                                    // an unknown named entity
           "AT&T",
           "<b>a</i>",                                       // unbalanced
           "<b><i>a</b></i>",
           "<b>a",
           "a</b>",
           "</br>",
           "<b/>a",
       }) {
    EXPECT_FALSE(simpleHtmlLines(html).has_value()) << html;
  }
}

TEST(SimpleHtml, HostileInputIsRefusedInOnePass) {
  std::string deep;
  // Counting with <= writes one tag more than kSimpleHtmlMaxDepth, the smallest nesting that must
  // fail.
  for (std::size_t i = 0; i <= kSimpleHtmlMaxDepth; ++i) deep += "<b>";
  deep += "x";
  for (std::size_t i = 0; i <= kSimpleHtmlMaxDepth; ++i) deep += "</b>";
  EXPECT_FALSE(simpleHtmlLines(deep).has_value()) << "nesting deeper than the limit";
  std::string atLimit;
  // Each round wraps one more pair around the text, which gives balanced markup exactly at the
  // limit.
  for (std::size_t i = 0; i < kSimpleHtmlMaxDepth; ++i) atLimit = "<i>" + atLimit + "</i>";
  EXPECT_TRUE(simpleHtmlLines(atLimit).has_value());

  // The first inputs end inside a tag, an attribute value or a reference. The numeric references
  // name no usable character: 0x110000 lies just above the last code point 0x10FFFF, D800 is a
  // surrogate, 1 and 0x85 are control characters, and 99999999999 does not fit in 32 bits.
  for (const char* html : {"a<b", "a<span style=\"color:red", "a</b", "<br", "<span style=\"color:red\"", "&#",
                           "&#x110000;", "&#0;", "&#xD800;", "&#1;", "&#x85;", "&#99999999999;", "&#xq;"}) {
    EXPECT_FALSE(simpleHtmlLines(html).has_value()) << html;
  }
  // The attribute value alone is 4 << 20 = 4,194,304 letters long.
  const std::string hugeAttribute = "<span style=\"color:" + std::string(4u << 20, 'a') + "\">x</span>";
  EXPECT_FALSE(simpleHtmlLines(hugeAttribute).has_value());
  std::string manyAttributes = "<span";
  for (int i = 0; i < 200000; ++i) manyAttributes += " style=\"color:red\"";
  EXPECT_FALSE(simpleHtmlLines(manyAttributes + ">x</span>").has_value()) << "a second attribute";
  std::string breaks;
  // "<br>" is four bytes, so a quarter of kSimpleHtmlMaxBytes tags is the most that fits, and one
  // more goes over. Each break ends an empty line, so the number of lines equals the number of
  // tags.
  for (std::size_t i = 0; i < kSimpleHtmlMaxBytes / 4; ++i) breaks += "<br>";
  EXPECT_EQ(simpleHtmlLines(breaks)->size(), kSimpleHtmlMaxBytes / 4);
  EXPECT_FALSE(simpleHtmlLines(breaks + "<br>").has_value()) << "over the size limit";
  // Sizes stay within bounds however deep the steps go.
  std::string big;
  for (int i = 0; i < 60; ++i) big = "<big>" + big + "</big>";
  // The 60 opening tags take 300 bytes and the closing ones 360, so the middle is byte 330, just
  // after the fifth "</big>". The x therefore sits inside 55 steps, and 1.2 to the power of 55 is
  // over 20,000, far above any sensible size, so the cap decides the result.
  big.insert(big.size() / 2, "x");
  EXPECT_DOUBLE_EQ(simpleHtmlLines(big)->front().runs.front().style.scale, kSimpleHtmlMaxScale);
}

// Everything the StarDict Pango markup reader writes is inside the subset.
TEST(SimpleHtml, AcceptsWhateverPangoMarkupBecomes) {
  // The text holds two line breaks, one "\n" and one "\r\n", so three lines are expected. The last
  // line mixes elements unknown to the subset, an unknown entity, bare characters and unclosed
  // tags; the converter has to turn all of it into markup that simpleHtmlLines accepts.
  const std::string markup =
      "<b>1°</b> <i>lit</i> <u>u</u> <s>s</s> <sub>2</sub><sup>3</sup> <small>sm</small> <big>bg</big> <tt>tt</tt>\n"
      "<span foreground=\"#0000cd\" background=\"yellow\" weight=\"heavy\" style=\"oblique\" variant=\"smallcaps\" "
      "size=\"x-large\" underline=\"double\" strikethrough=\"true\">all</span>"
      "<span weight=\"650\" underline=\"error\" size=\"smaller\">w</span><span font_family=\"Serif\">f</span>\r\n"
      "<markup><script>x</script><img/> &amp; &lt; &#233; & &copy; \"q\" 'a' <1 <a href=\"x\">l</a></markup>"
      "<b><i>unclosed";
  const std::string html = stardict::PangoMarkup::toHtml(markup);
  const auto lines = simpleHtmlLines(html);
  ASSERT_TRUE(lines.has_value()) << html;
  ASSERT_EQ(lines->size(), 3u) << html;
  // The second line starts with the span that sets every attribute at once. Its Pango values
  // arrive as plain style members: yellow as "ffff00", heavy as 900, oblique as italic, x-large as
  // 1.5.
  const auto& all = (*lines)[1].runs.front();
  EXPECT_EQ(all.text, "all");
  EXPECT_EQ(all.style.colorHex, "0000cd");
  EXPECT_EQ(all.style.backgroundHex, "ffff00");
  EXPECT_EQ(all.style.weight, 900);
  EXPECT_TRUE(all.style.italic && all.style.smallCaps && all.style.underline && all.style.strikeOut);
  EXPECT_DOUBLE_EQ(all.style.scale, 1.5);
  // Unclosed or too deeply nested markup is refused by simpleHtmlLines, so the converter must
  // close these 200 spans itself and keep its output within the depth limit.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<span foreground=\"red\">";
  EXPECT_TRUE(simpleHtmlLines(stardict::PangoMarkup::toHtml(deep + "x")).has_value());
}

// Nothing is parsed here: "<b>" remains text, and the empty line between two newlines is kept as a
// line without runs.
TEST(SimpleHtml, PlainLinesAreTheTextLineByLine) {
  const auto lines = plainSimpleHtmlLines("a <b>\n\nc");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].runs.front().text, "a <b>");
  EXPECT_TRUE(lines[1].runs.empty());
  EXPECT_EQ(lines[2].runs.front().text, "c");
}

// Measures the colours that come back instead of comparing them with fixed values, so the tests
// state how readable the result must be and leave the exact shade open.
double contrast(const std::string& a, const std::string& b) {
  return DSLTextColor::contrast(ArticleColorScanner::luminance(a), ArticleColorScanner::luminance(b));
}

TEST(SimpleHtmlColors, TheDarkPageLiftsTextAgainstWhatLiesUnderIt) {
  SimpleHtmlStyle blue;
  blue.colorHex = "0000cd";
  // On the light page the style's own colours pass through unchanged; the page and text colours
  // given as the last two arguments matter only on the dark one.
  EXPECT_EQ(simpleHtmlColors(blue, false, "201e16", "e6e4dd"), (SimpleHtmlColors{"0000cd", std::nullopt}));
  const auto lifted = simpleHtmlColors(blue, true, "201e16", "e6e4dd");
  // The lifted colour must be the one DSLTextColor finds for the same page, so that both kinds of
  // article show one source colour alike.
  EXPECT_EQ(lifted.textHex, DSLTextColor::resolvedHex("0000cd", true, "201e16"));
  EXPECT_GE(contrast(*lifted.textHex, "201e16"), 4.5);
  // A run without colours gets none, even on the dark page, and is left to the view's own text
  // colour.
  EXPECT_EQ(simpleHtmlColors({}, true, "201e16", "e6e4dd"), SimpleHtmlColors{});

  // On a light background of its own the text — its own colour or the view's light one — is
  // measured against that background, which stays.
  SimpleHtmlStyle marked;
  marked.backgroundHex = "ffff00";
  const auto onYellow = simpleHtmlColors(marked, true, "201e16", "e6e4dd");
  EXPECT_EQ(onYellow.backgroundHex, "ffff00");
  // The style sets no text colour, yet one is returned: the view's light text would be too faint
  // on yellow.
  ASSERT_TRUE(onYellow.textHex.has_value());
  EXPECT_GE(contrast(*onYellow.textHex, "ffff00"), 4.5);
  marked.colorHex = "0000cd";
  // Dark blue reads well on yellow and so stays as it is, although the same blue was lifted when
  // it lay directly on the dark page.
  EXPECT_EQ(simpleHtmlColors(marked, true, "201e16", "e6e4dd").textHex, "0000cd");
  EXPECT_EQ(simpleHtmlColors(marked, false, "201e16", "e6e4dd"), (SimpleHtmlColors{"0000cd", "ffff00"}));
}

}  // namespace
}  // namespace tarnwick::article
