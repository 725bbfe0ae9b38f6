// The one text-search rule of in-article find: ranges in the original text after case folding
// and canonical equivalence, phrase and word modes, and the UTF-16 positions Qt views use.
#include "find/article_text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::find {
namespace {

using Ranges = std::vector<TextRange>;

std::vector<std::string> matched(std::string_view text, const Ranges& ranges) {
  std::vector<std::string> out;
  for (const auto& r : ranges) out.emplace_back(text.substr(r.begin, r.end - r.begin));
  return out;
}

// The find table: each match covers exactly the original characters it stands for, whatever
// folding did to their length.
TEST(ArticleTextSearch, FoldedMatchesMapBackToTheOriginalText) {
  struct Case {
    std::string text, query;
    bool caseSensitive;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"İstanbul and İSTANBUL", "İSTANBUL", false, {"İstanbul", "İSTANBUL"}},
      {"İstanbul", "i\u0307stanbul", false, {"İstanbul"}},
      {"İstanbul", "istanbul", false, {}},  // the dot above is a diacritic, and diacritics count
      {"x İstanbul y istanbul", "istanbul", false, {"istanbul"}},
      {"Straße, STRASSE, strasse", "STRASSE", false, {"Straße", "STRASSE", "strasse"}},
      {"Die Straße", "straße", false, {"Straße"}},
      {"Straße", "STRASSE", true, {}},
      {"ﬁne fine", "FINE", false, {"ﬁne", "fine"}},
      {"ﬁne", "fine", true, {}},  // a compatibility ligature is not canonically equal
      {"caf\u00e9 cafe\u0301", "cafe\u0301", true, {"caf\u00e9", "cafe\u0301"}},
      {"caf\u00e9 cafe\u0301", "CAF\u00c9", false, {"caf\u00e9", "cafe\u0301"}},
      {"caf\u00e9", "cafe", false, {}},
      {"caf\u00e9", "e", false, {}},  // never half a character
      {"👍🏽👍🏽", "👍🏽", false, {"👍🏽", "👍🏽"}},
      {"👍🏽", "👍", false, {}},
      {"abab", "ab", false, {"ab", "ab"}},
      {"aaa", "aa", false, {"aa"}},
      {"ΟΔΟΣ οδός", "οδοσ", false, {"ΟΔΟΣ"}},  // final sigma folds; the accent still counts
      {"Cat cat", "Cat", true, {"Cat"}},
      {"Привет, ПРИВЕТ", "привет", false, {"Привет", "ПРИВЕТ"}},
      {"x\xff" "ab\xfe", "ab", false, {"ab"}},  // invalid bytes stay where they were
  };
  for (const Case& c : cases) {
    const Ranges ranges = ArticleTextSearch::matchRanges(c.text, c.query, c.caseSensitive, false);
    EXPECT_EQ(matched(c.text, ranges), c.expected) << c.text << " / " << c.query;
  }
}

TEST(ArticleTextSearch, PhraseAndWordModes) {
  const std::string text = "a big cat and a big dog; the cat";
  EXPECT_EQ(matched(text, ArticleTextSearch::matchRanges(text, "big cat", false, false)),
            (std::vector<std::string>{"big cat"}));
  EXPECT_EQ(matched(text, ArticleTextSearch::matchRanges(text, "big cat", false, true)),
            (std::vector<std::string>{"big", "cat", "big", "cat"}));
  // Word mode splits at every Unicode white space, drops empty pieces and repeated terms.
  EXPECT_EQ(ArticleTextSearch::terms(" big\u00a0\tcat\u2003big  ", true), (std::vector<std::string>{"big", "cat"}));
  EXPECT_EQ(ArticleTextSearch::terms("caf\u00e9 cafe\u0301 Café", true), (std::vector<std::string>{"caf\u00e9", "Café"}));
  EXPECT_TRUE(ArticleTextSearch::matchRanges(text, " \t ", false, true).empty());
  EXPECT_EQ(ArticleTextSearch::matchRanges("a  b", "  ", false, false), (Ranges{{1, 3}}));
  // Overlapping terms: the earlier start wins, the longer one at equal starts; touching ranges stay.
  EXPECT_EQ(ArticleTextSearch::matchRanges("abc", "ab b", false, true), (Ranges{{0, 2}}));
  EXPECT_EQ(ArticleTextSearch::matchRanges("abcd", "abc ab", false, true), (Ranges{{0, 3}}));
  EXPECT_EQ(ArticleTextSearch::matchRanges("abcd", "ab cd", false, true), (Ranges{{0, 2}, {2, 4}}));
  EXPECT_EQ(ArticleTextSearch::matchRanges("The the", "the The", false, true), (Ranges{{0, 3}, {4, 7}}));
  // Empty query or text.
  EXPECT_TRUE(ArticleTextSearch::matchRanges("text", "", false, false).empty());
  EXPECT_TRUE(ArticleTextSearch::matchRanges("", "x", false, true).empty());
}

TEST(ArticleTextSearch, Utf16PositionsForQtViews) {
  // "😀" is two UTF-16 units and four bytes; "İ" one unit and two bytes, "ß" one and two.
  const std::u16string text = u"😀 İstanbul Straße x";
  const Ranges ranges = ArticleTextSearch::matchRangesUtf16(text, u"İSTANBUL STRASSE", false, true);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(text.substr(ranges[0].begin, ranges[0].end - ranges[0].begin), u"İstanbul");
  EXPECT_EQ(text.substr(ranges[1].begin, ranges[1].end - ranges[1].begin), u"Straße");
  // A lone surrogate is one unit and never shifts later matches.
  const std::u16string broken = std::u16string(1, char16_t(0xD800)) + u"ab";
  EXPECT_EQ(ArticleTextSearch::matchRangesUtf16(broken, u"AB", false, false), (Ranges{{1, 3}}));
  EXPECT_EQ(findHighlights({{0, 2}, {4, 6}}, 2),
            (std::vector<FindHighlight>{{0, 2, false}, {4, 6, true}}));
}

TEST(ArticleTextSearch, StopsWhenAskedAndSearchesLongTextsWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Приём straße ";
  EXPECT_EQ(ArticleTextSearch::matchRanges(text, "STRASSE", false, false).size(), 20000u);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(ArticleTextSearch::matchRanges(text, "STRASSE", false, false, stop.get_token()).empty());
}

}  // namespace
}  // namespace tarnwick::find
