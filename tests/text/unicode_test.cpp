#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::text {
namespace {

TEST(Normalisation, ComposesAndDecomposes) {
  const std::string composed = "\xC3\xA9";     // é
  const std::string decomposed = "e\xCC\x81";  // e + U+0301
  EXPECT_EQ(nfc(decomposed), composed);
  EXPECT_EQ(nfd(composed), decomposed);
  EXPECT_EQ(nfc(composed), composed);
  EXPECT_EQ(nfd(decomposed), decomposed);
  EXPECT_EQ(nfc("plain"), "plain");
  // Canonical reordering of marks: dot below (ccc 220) goes before acute (ccc 230).
  EXPECT_EQ(nfd("a\xCC\x81\xCC\xA3"), "a\xCC\xA3\xCC\x81");
  EXPECT_EQ(nfc("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"), "한");  // conjoining jamo compose
  EXPECT_EQ(nfc(std::string("\xC3\xA9\xFF", 3)), "\xC3\xA9\xEF\xBF\xBD");
}

TEST(Graphemes, ClusterCounts) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},
      {"a\r\nb\n\r", 5},
      {"e\xCC\x81", 1},                                  // e + combining acute
      {"\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6", 1},           // flag: two regional indicators
      {"\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA", 2},  // odd indicator stands alone
      {"👨‍👩‍👧‍👦", 1},                                        // family joined by ZWJ
      {"👍🏽", 1},                                          // emoji + skin tone modifier
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 1},       // Hangul jamo L V T
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x84\x80\xE1\x85\xB3", 2},  // two jamo syllables
      {"моло́ко", 6},
      {"नमस्ते", 3},  // न, म, स्ते (virama conjunct, extended grapheme rules)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(graphemes(c.text).size(), c.count) << c.text;
  }
}

TEST(Graphemes, ViewsCoverTheText) {
  const std::string text = "ae\xCC\x81\r\n🇺🇦x";
  const auto parts = graphemes(text);
  const std::vector<std::string_view> expected = {"a", "e\xCC\x81", "\r\n", "🇺🇦", "x"};
  EXPECT_EQ(parts, expected);
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts.front().data(), text.data());  // views into the caller's text
}

TEST(Graphemes, InvalidUtf8StaysInsideTheText) {
  const std::string text("a\xF0\x9F\x87" "b\xC3", 6);
  std::string joined;
  for (auto part : graphemes(text)) joined += part;
  EXPECT_EQ(joined, text);
  EXPECT_EQ(graphemeCount(text), 4u);
}

TEST(Casing, RootLocaleFullMapping) {
  EXPECT_EQ(toUpper("straße"), "STRASSE");
  EXPECT_EQ(toUpper("istanbul"), "ISTANBUL");  // no Turkish dotted I
  EXPECT_EQ(toLower("İ"), "i\xCC\x87");
  EXPECT_EQ(toLower("ΟΔΟΣ"), "οδος");  // final sigma by context
  EXPECT_EQ(toUpper("ﬁ"), "FI");
  EXPECT_EQ(toUpper("мир Hello"), "МИР HELLO");
  EXPECT_EQ(toLower("ABC-xyz"), "abc-xyz");
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" word ", "word"},
      {"\xC2\xA0word\xE3\x80\x80", "word"},             // no-break space, ideographic space
      {"\xE2\x80\xA8" "a b\xC2\x85", "a b"},             // line separator, NEL
      {"\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B"},  // ZWSP is not white space
      {"x\xCC\x81 ", "x\xCC\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  const std::string broken("\xC3 a \xA0", 5);
  EXPECT_EQ(trim(broken), broken);
}

TEST(Properties, LetterNumberWhiteSpace) {
  EXPECT_TRUE(isLetter(U'a'));
  EXPECT_TRUE(isLetter(U'Ж'));
  EXPECT_TRUE(isLetter(U'日'));
  EXPECT_TRUE(isLetter(U'ʰ'));  // modifier letter
  EXPECT_FALSE(isLetter(U'\u0301'));
  EXPECT_FALSE(isLetter(U'1'));
  EXPECT_FALSE(isLetter(U'-'));
  EXPECT_TRUE(isNumber(U'7'));
  EXPECT_TRUE(isNumber(U'٣'));  // Arabic-Indic digit
  EXPECT_TRUE(isNumber(U'Ⅻ'));  // letter number
  EXPECT_TRUE(isNumber(U'½'));
  EXPECT_FALSE(isNumber(U'x'));
  EXPECT_TRUE(isWhiteSpace(U'\u00A0'));
  EXPECT_TRUE(isWhiteSpace(U'\n'));
  EXPECT_FALSE(isWhiteSpace(U'\u200B'));
  EXPECT_FALSE(isLetter(0x110000));
}

TEST(CodePoints, RoundTripAndReplacement) {
  const std::string text = "aé€😀";
  const std::u32string cps = toCodePoints(text);
  EXPECT_EQ(cps, (std::u32string{U'a', U'é', U'€', U'😀'}));
  EXPECT_EQ(fromCodePoints(cps), text);
  EXPECT_EQ(toCodePoints(std::string("a\xE2\x82" "b\xFF", 5)), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD}));
  EXPECT_EQ(toCodePoints(std::string("\xC0\xAF", 2)), (std::u32string{0xFFFD, 0xFFFD}));  // overlong
  EXPECT_EQ(fromCodePoints(std::u32string{0xD800, 0x110000, 0}), std::string("\xEF\xBF\xBD\xEF\xBF\xBD\0", 7));
}

}  // namespace
}  // namespace tarnwick::text
