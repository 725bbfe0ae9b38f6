/*
 * Checks how a DSL card body becomes paragraphs of styled runs. Small builders make the expected
 * runs, a table of named cases feeds them to one parameterized test, and each case compares the
 * complete result, so the indent, the split into runs, and each run's style, colour and references
 * all count. Separate tests cover the lookup of a style by tag, very long lines of unmatched
 * markup, and the set arithmetic of the style flags.
 */
#include "dict/dsl_markup_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnwick::dict {

// Readable failure output for runs.
void PrintTo(const DSLRun& r, std::ostream* os) {
  *os << "{text='" << r.text << "' styles=" << r.styles.rawValue() << " color=" << r.color.value_or("-")
      << " xref=" << r.crossReference.value_or("-") << " snd=" << r.soundReference.value_or("-")
      << " img=" << r.imageReference.value_or("-") << "}";
}

namespace {

using S = DSLRun::Styles;
using P = DSLParagraph;

// Builds a run with text, style and colour but no references; the last argument is the colour,
// after the cross-reference, sound and image slots.
DSLRun text(std::string t, S styles = {}, std::optional<std::string> color = std::nullopt) {
  return DSLRun(std::move(t), styles, std::nullopt, std::nullopt, std::nullopt, std::move(color));
}
// The text serves as both the visible text and the link target, so t is copied twice; moving it
// into one argument could leave the other empty.
DSLRun ref(std::string t, S styles = {}, std::optional<std::string> color = std::nullopt) {
  return DSLRun(t, styles, t, std::nullopt, std::nullopt, std::move(color));
}
DSLRun picture(std::string name) { return DSLRun("", {}, std::nullopt, std::nullopt, std::move(name), std::nullopt); }
// A sound run shows a loudspeaker character (U+1F50A) as its text, with the file name kept apart
// in the sound slot, while a picture run has no text.
DSLRun sound(std::string name) {
  return DSLRun("\xF0\x9F\x94\x8A", {}, std::nullopt, std::move(name), std::nullopt, std::nullopt);
}

// The name becomes part of a GoogleTest test name, so it must be unique within the table and hold
// only letters and digits.
struct Case {
  const char* name;  // the test's name in ctest: Markup/DSLMarkupParserCases.Parses/<name>
  std::string body;
  std::vector<DSLParagraph> expected;
};

// ctest lists each case by its name alone (the parameter is printed into the test's name).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DSLMarkupParserCases : public ::testing::TestWithParam<Case> {};

// Equality covers run boundaries too: in unknownTagsEndRuns the tags add no style, yet "a", " "
// and "b" must stay three runs and not merge into one.
TEST_P(DSLMarkupParserCases, Parses) {
  const Case& c = GetParam();
  EXPECT_EQ(DSLMarkupParser::parse(c.body), c.expected) << "body: " << c.body;
}

// Some cases set rules that are easy to break. In closingOuterClosesInner, [/b] also ends the open
// [i], so z is plain and the later [/i] does nothing. An indent that is no number, or too large
// for an int, becomes 0, but its tag is still removed. A line holding only a comment gives a
// paragraph without runs, whereas a blank line gives no paragraph. Media is a picture only if the
// name ends in an image extension, so a.png/clip is a sound, and a media run ignores the style
// around it.
INSTANTIATE_TEST_SUITE_P(
    Markup, DSLMarkupParserCases,
    ::testing::Values(
        // Paragraphs and indents.
        Case{"emptyBody", "", {}}, Case{"blankLinesOnly", "  \n\t\n \n", {}},
        Case{"indentTwo", "[m2]text", {P(2, {text("text")})}}, Case{"indentWithoutNumber", "[m]text", {P(0, {text("text")})}},
        Case{"indentNotANumber", "[mx]text", {P(0, {text("text")})}}, Case{"indentNegative", "[m-1]x", {P(-1, {text("x")})}},
        Case{"indentWithPlus", "[m+3]x", {P(3, {text("x")})}}, Case{"indentUpperCaseM", "[M2]x", {P(0, {text("x")})}},
        Case{"indentKeepsTheSpaceAfter", "[m1] text", {P(1, {text(" text")})}},
        Case{"indentOverflow", "[m99999999999999999999]x", {P(0, {text("x")})}},
        Case{"linesTrimmedAndBlankOnesSkipped", "one\n\n  two  \r\n", {P(0, {text("one")}), P(0, {text("two")})}},
        // Comments and escapes.
        Case{"commentOnly", "{{note}}", {P(0, {})}}, Case{"commentInside", "a{{x}}b", {P(0, {text("ab")})}},
        Case{"escapedBrackets", "a\\[b\\]", {P(0, {text("a[b]")})}}, Case{"backslashBeforeOther", "a\\x", {P(0, {text("a\\x")})}},
        Case{"escapedBackslashThenTag", "a\\\\[b]x", {P(0, {text("a\\"), text("x", S::bold)})}},
        // Styles and nesting.
        Case{"nestedStyles", "[b]bold [i]both[/i][/b] plain",
             {P(0, {text("bold ", S::bold), text("both", {S::bold, S::italic}), text(" plain")})}},
        Case{"closingOuterClosesInner", "[b]x[i]y[/b]z[/i]", {P(0, {text("x", S::bold), text("y", {S::bold, S::italic}), text("z")})}},
        Case{"tagNamesInAnyCase", "[B]x[/b]y", {P(0, {text("x", S::bold), text("y")})}},
        Case{"everyStyle", "[t]t[/t][u]u[/u][trn]r[/trn][ex]e[/ex][p]p[/p]",
             {P(0, {text("t", S::transcription), text("u", S::underline), text("r", S::translation),
                    text("e", S::example), text("p", S::label)})}},
        Case{"emptyStyledRun", "[b][/b]", {P(0, {})}},
        // Colours.
        Case{"nestedColours", "[c red][c blue]x[/c]y[/c]z", {P(0, {text("x", {}, "blue"), text("y", {}, "red"), text("z")})}},
        Case{"bareColourIsGreen", "[c]x", {P(0, {text("x", {}, "green")})}},
        Case{"colourNameWithSpaces", "[c   dark red ]x", {P(0, {text("x", {}, "dark red")})}},
        Case{"colourAndStyle", "[c red][b]x[/b][/c]", {P(0, {text("x", S::bold, "red")})}},
        // Cross-references.
        Case{"crossReference", "see <<head word>> here", {P(0, {text("see "), ref("head word"), text(" here")})}},
        Case{"crossReferenceKeepsMarkup", "<<a [i]b[/i]>>", {P(0, {ref("a [i]b[/i]")})}}, Case{"unclosedCrossReference", "<<tail", {P(0, {ref("tail")})}},
        Case{"emptyCrossReference", "<<>>", {P(0, {ref("")})}}, Case{"styledCrossReference", "[i]<<w>>[/i]", {P(0, {ref("w", S::italic)})}},
        // Media.
        Case{"picture", "[s]Pic.JPG[/s]", {P(0, {picture("Pic.JPG")})}},
        Case{"sound", "[s]hello.wav[/s]", {P(0, {sound("hello.wav")})}}, Case{"mediaWithoutExtension", "[s]noext[/s]", {P(0, {sound("noext")})}},
        Case{"unclosedMedia", "[s]x.png", {P(0, {picture("x.png")})}}, Case{"mediaExtensionAtTheEnd", "[s]a.png/clip[/s]", {P(0, {sound("a.png/clip")})}},
        Case{"mediaIsUnstyled", "[b][s]x.wav[/s]y", {P(0, {sound("x.wav"), text("y", S::bold)})}},
        Case{"upperCaseSIsNoMedia", "[S]x.wav[/S]", {P(0, {text("x.wav")})}},
        // Unknown tags and stray brackets.
        Case{"unknownTag", "[ref]word[/ref]", {P(0, {text("word")})}}, Case{"unknownTagsEndRuns", "[url]a[/url] [lang id=1]b",
                                                            {P(0, {text("a"), text(" "), text("b")})}},
        Case{"unclosedBracket", "a [b", {P(0, {text("a [b")})}}, Case{"strayClosingBracket", "x]y", {P(0, {text("x]y")})}},
        Case{"emptyTag", "[]", {P(0, {})}}, Case{"closingUnopenedTag", "[/i]", {P(0, {})}},
        // A bracket carrying a combining mark is one character and no markup.
        Case{"bracketWithCombiningMark", "[\xCC\x81" "b]x", {P(0, {text("[\xCC\x81" "b]x")})}},
        // A whole article.
        Case{"wholeArticle", "[m1][b]1.[/b] [trn]house[/trn], [p]n[/p] [c darkgray]old[/c]\n"
             "[m2][ex]a big house[/ex] <<home>>\n"
             "[s]house.wav[/s]",
             {P(1, {text("1.", S::bold), text(" "), text("house", S::translation), text(", "), text("n", S::label),
                    text(" "), text("old", {}, "darkgray")}),
              P(2, {text("a big house", S::example), text(" "), ref("home")}), P(0, {sound("house.wav")})}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the first word of the tag decides, lower-cased, so "TRN extra" is read as trn. A colour tag
// has no style flag and gives nullopt, as does an empty tag.
TEST(DSLMarkupParser, StyleForTagUsesTheFirstWordInAnyCase) {
  EXPECT_EQ(DSLMarkupParser::styleForTag("TRN extra"), S::translation);
  EXPECT_EQ(DSLMarkupParser::styleForTag("c red"), std::nullopt);
  EXPECT_EQ(DSLMarkupParser::styleForTag(""), std::nullopt);
}

TEST(DSLMarkupParser, HostileLinesStayLinear) {
  // A long line of unmatched brackets and escapes must neither crash nor take quadratic time.
  std::string line(200000, '[');
  // No bracket here is ever closed, so each one is literal text and the first line must come back
  // as a single run. Time is not measured: a search for the closing bracket from each of the
  // 200000 positions would show only as a very slow test. The size assertion below guards the
  // access to result[0].
  std::vector<DSLParagraph> result = DSLMarkupParser::parse(line + "\n" + std::string(100000, '\\'));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].runs, std::vector<DSLRun>{text(line)});
}

TEST(DSLRunStyles, SetOperations) {
  S bi{S::bold, S::italic};
  // The raw value is a bit mask, and 3 pins bold and italic to the two lowest bits.
  EXPECT_EQ(bi.rawValue(), 3);
  EXPECT_TRUE(bi.contains(S::italic));
  EXPECT_TRUE(S::bold.isSubset(bi));
  // Italic is in both sets and cancels out, leaving bold and label. The outer parentheses keep the
  // macro from splitting the braced list at its comma.
  EXPECT_EQ(bi.symmetricDifference(S{S::italic, S::label}), (S{S::bold, S::label}));
  // Removal changes the set in place, so it works on a copy and leaves bi as it was.
  S s = bi;
  s.remove(S::bold);
  EXPECT_EQ(s, S::italic);
  // Pins label to the bit worth 64, so reordering the flags would fail here.
  EXPECT_EQ(S(64), S::label);
}

}  // namespace
}  // namespace tarnwick::dict
