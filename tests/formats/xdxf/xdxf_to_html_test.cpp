/*
 * Table-driven checks of the conversion from XDXF markup to HTML. Each row pairs an input with the
 * HTML expected inside the wrapper, and a single parameterised test body converts the input, adds
 * the wrapper to the expectation and compares the two strings whole. Two instantiations feed that
 * body: one for ordinary elements and malformed markup, one for hostile attribute values. A new
 * case needs only a new row, without a new test body.
 */
#include "formats/xdxf/xdxf_to_html.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnwick::xdxf {
namespace {

// One row of the tables below. Rows hold plain pointers, which works because they are filled from
// string literals that live for the whole run.
struct Case {
  // Becomes the last part of the test's name, so it must be unique within its instantiation and
  // consist of letters, digits and underscores, as GoogleTest demands.
  const char* name;
  const char* xdxf;
  const char* html;  // inside the wrapper
};

// ctest lists each case by its name alone (the parameter is printed into the test's name).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Xdxf2HtmlCases : public ::testing::TestWithParam<Case> {};

TEST_P(Xdxf2HtmlCases, Converts) {
  const Case& c = GetParam();
  // The comparison covers the complete output, so a stray space or a changed attribute order fails
  // the case. Empty input still yields the wrapper.
  EXPECT_EQ(Xdxf2Html::convert(c.xdxf), std::string("<div class=\"sdct_x\">") + c.html + "</div>");
}

INSTANTIATE_TEST_SUITE_P(
    Xdxf2HtmlElements, Xdxf2HtmlCases,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"headword", "<k>apple</k>", "<span class=\"xdxf_k\">apple</span>"},
        Case{"spans", "<abr>n</abr><ABBR>v</ABBR><opt>u</opt>",
             "<span class=\"xdxf_abbr\">n</span><span class=\"xdxf_abbr\">v</span><span class=\"xdxf_opt\">u</span>"},
        Case{"definitionAndArticleDivs", "<ar><def>x</def></ar>",
             "<div class=\"xdxf_ar\"><div class=\"xdxf_def\">x</div></div>"},
        Case{"passthroughLowerCasedWithoutAttributes", "<B class=\"x\">bold</B><BR/><sup>2</sup>",
             "<b>bold</b><br><sup>2</sup>"},
        Case{"unknownElementKeepsText", "<blockquote cite=\"x\">q</blockquote><ké>y</ké>", "qy"},
        Case{"commentDroppedUpToFirstGreaterThan", "a<!-- x > y -->b", "a y -->b"},
        Case{"loneLessThan", "<k>c</k> d < e", "<span class=\"xdxf_k\">c</span> d &lt; e"},
        Case{"lessThanBeforeTagStartsTag", "a < b <k>c</k", "a c&lt;/k"},
        Case{"entitiesPassThrough", "&lt;tag&gt; &amp; &#233;", "&lt;tag&gt; &amp; &#233;"},
        Case{"kref", "<kref>apple</kref>", "<a href=\"bword:apple\" class=\"xdxf_kref\">apple</a>"},
        Case{"krefWithSchemeAndSpaces", "<kref> bword://ice cream </kref>",
             "<a href=\"bword:ice%20cream\" class=\"xdxf_kref\">ice cream</a>"},
        Case{"krefPercentEncodesAndEscapes", "<kref>a\"b&c;é</kref>",
             "<a href=\"bword:a%22b&amp;c%3B%C3%A9\" class=\"xdxf_kref\">a\"b&c;é</a>"},
        Case{"krefUnclosedEndsAsText", "x <kref>one", "x one"},
        Case{"secondKrefDropsFirst", "<kref>one<kref>two</kref>",
             "<a href=\"bword:two\" class=\"xdxf_kref\">two</a>"},
        Case{"strayClosingLinkTagsIgnored", "</iref>a</kref>", "a"},
        Case{"irefWithText", "<iref href=\"entry://pear\">a <b>pear</b></iref>",
             "<a href=\"entry://pear\">a <b>pear</b></a>"},
        Case{"irefWithoutTextShowsTarget", "<iref href=\"https://x.org/?a=1&amp;b=2\"></iref>",
             "<a href=\"https://x.org/?a=1&amp;b=2\">https://x.org/?a=1&amp;b=2</a>"},
        Case{"irefRelative", "<iref href='pics/a.png'>p</iref>", "<a href=\"pics/a.png\">p</a>"},
        Case{"colourNamed", "<c c=\"red\">r</c>", "<span style=\"color:red\">r</span>"},
        Case{"colourHexSingleQuoted", "<c color='#ff0000'>r</c>", "<span style=\"color:#ff0000\">r</span>"},
        Case{"colourAbsent", "<c>r</c>", "<span class=\"xdxf_c\">r</span>"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Attribute values written to make the article view run something: they come out escaped,
// refused, or both, and never form an attribute or a script link of their own.
INSTANTIATE_TEST_SUITE_P(
    Xdxf2HtmlHostileAttributes, Xdxf2HtmlCases,
    ::testing::Values(
        Case{"irefQuoteBreakout", "<iref href='x\" onclick=\"alert(1)'>click</iref>",
             "<a href=\"x&quot; onclick=&quot;alert(1)\">click</a>"},
        Case{"colourQuoteBreakout", "<c c='red\" onmouseover=\"x'>red</c>", "<span class=\"xdxf_c\">red</span>"},
        Case{"colourCssExpression", "<c c=\"expression(alert(1))\">x</c><c c=\"#12345g\">y</c>",
             "<span class=\"xdxf_c\">x</span><span class=\"xdxf_c\">y</span>"},
        Case{"javascriptScheme", "<iref href=\"javascript:alert(1)\">js</iref>", "<a href=\"\">js</a>"},
        Case{"javascriptSchemeObscured", "<iref href=\" JaVa&#x09;ScRiPt:alert(2)\"></iref>", "<a href=\"\"></a>"},
        Case{"javascriptSchemeAsEntities", "<iref href=\"&#106;avascript&#58;alert(1)\">x</iref>",
             "<a href=\"\">x</a>"},
        Case{"dataAndFileSchemes", "<iref href='data:text/html;base64,PHNjcmlwdD4='>d</iref><iref href='file:///etc/passwd'>f</iref>",
             "<a href=\"\">d</a><a href=\"\">f</a>"},
        Case{"lessThanInTarget", "<iref href=\"a&lt;b\">x</iref>", "<a href=\"a&lt;b\">x</a>"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::xdxf
