/*
 * Checks LSDUserDecoder and LSDArticleHeading against bits produced by the test writer. Tables
 * builds one set of coding tables, writes it out and reads it into a decoder straight away, so the
 * encoding and decoding sides share the same symbol numbering. The tests then encode articles or
 * headings with those tables and compare the decoded text, covering copy runs, text shared with
 * the previous heading and inserted characters.
 */
#include "formats/lsd/lsd_user_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/lsd/lsd_article_heading.h"
#include "lsd_writer.h"

namespace tarnwick::lsd {
namespace {

namespace w = testing::lsd;

// Coding tables with every symbol equally likely: the article alphabet a, b, c and every run
// symbol; a heading alphabet; lengths 0 ... 7 for both heading length codes.
struct Tables {
  w::CodingTables tables;
  // Codes belong to positions in articleSymbols, not to symbol values, so the writer needs this
  // map from value to position.
  std::map<std::uint32_t, std::size_t> articleIndex;
  std::vector<std::uint8_t> bytes;
  LSDUserDecoder decoder;

  explicit Tables(std::u16string prefix, std::vector<std::uint32_t> headingSymbols = {u'a', u'b', u'c', u'd', u'x', u'y'}) {
    tables.prefix = std::move(prefix);
    tables.articleSymbols = {u'a', u'b', u'c'};
    // The last symbol added is kSelfRun + 63, a self run of 66 units.
    for (std::uint32_t v = w::kPrefixRun; v < w::kSelfRun + 64; ++v) tables.articleSymbols.push_back(v);
    for (std::size_t i = 0; i < tables.articleSymbols.size(); ++i) articleIndex[tables.articleSymbols[i]] = i;
    tables.headingSymbols = std::move(headingSymbols);
    tables.articles = w::CanonicalCode::fromFrequencies(std::vector<std::uint64_t>(tables.articleSymbols.size(), 1));
    tables.headings = w::CanonicalCode::fromFrequencies(std::vector<std::uint64_t>(tables.headingSymbols.size(), 1));
    // Eight equal weights give eight codes of 3 bits, so lengths 0 to 7 can be written; a longer
    // shared part or tail has no code here.
    tables.prefixLengths = w::CanonicalCode::fromFrequencies(std::vector<std::uint64_t>(8, 1));
    tables.postfixLengths = w::CanonicalCode::fromFrequencies(std::vector<std::uint64_t>(8, 1));
    tables.huffman1Number = 77;
    tables.huffman2Number = 1000;
    w::BitWriter out;
    tables.write(out);
    bytes = out.bytes();
    LSDBitStream s(bytes);
    decoder.read(s);
    EXPECT_FALSE(s.failed());
  }

  // The article decoded, or nothing when the decode fails.
  std::optional<std::u16string> article(std::uint64_t length, const std::vector<w::ArticleStep>& steps) const {
    w::BitWriter out;
    w::writeArticle(out, tables, articleIndex, length, steps);
    out.put(0, 8);
    LSDBitStream s(out.bytes());
    auto units = decoder.decodeArticle(s);
    if (s.failed()) {
      // A failed decode must not hand back the part it had already decoded.
      EXPECT_TRUE(units.empty());
      return std::nullopt;
    }
    return units;
  }
};

w::ArticleStep unit(char16_t c) { return {c, 0}; }
// The symbol carries the run's length, counted from the shortest run of 3: length 3 is the base
// symbol and length 5 is base + 2. A length below 3 would fall outside the run's range.
w::ArticleStep prefixRun(std::uint32_t length, std::uint64_t at) { return {w::kPrefixRun + length - 3, at}; }
w::ArticleStep selfRun(std::uint32_t length, std::uint64_t at) { return {w::kSelfRun + length - 3, at}; }

TEST(LSDUserDecoderTest, ReadsTheTableBlock) {
  const Tables t(u"0123456789");
  EXPECT_EQ(t.decoder.prefix(), u"0123456789");
  EXPECT_EQ(t.decoder.articleSymbols(), t.tables.articleSymbols);
  EXPECT_EQ(t.decoder.headingSymbols(), t.tables.headingSymbols);
  EXPECT_EQ(t.decoder.huffman1Number(), 77);
  EXPECT_EQ(t.decoder.huffman2Number(), 1000);

  // Cut anywhere, the block fails to read.
  for (std::size_t keep : {std::size_t{3}, std::size_t{10}, t.bytes.size() / 2, t.bytes.size() - 1}) {
    std::vector<std::uint8_t> cut(t.bytes.begin(), t.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    LSDBitStream s(cut);
    LSDUserDecoder d;
    d.read(s);
    EXPECT_TRUE(s.failed()) << keep;
  }
}

TEST(LSDUserDecoderTest, DecodesArticles) {
  const Tables t(u"0123456789");
  struct Case {
    const char* name;
    std::uint64_t length;
    std::vector<w::ArticleStep> steps;
    std::optional<std::u16string> expected;
  };
  // A run that starts inside its source but reaches past the end is shortened: five units from
  // position 8 of the ten-unit prefix give "89". Starting at the very end, position 10, is a
  // failure. A run that would make the article longer than its declared length also fails, as 3 +
  // 3 units against a length of 4.
  const Case cases[] = {
      {"empty article", 0, {}, u""},
      {"code units", 3, {unit('c'), unit('a'), unit('b')}, u"cab"},
      {"prefix run", 3, {prefixRun(3, 5)}, u"567"},
      {"prefix run cut at the end of the prefix", 2, {prefixRun(5, 8)}, u"89"},
      {"prefix run past the prefix", 3, {prefixRun(3, 10)}, std::nullopt},
      {"self run", 6, {unit('a'), unit('b'), unit('c'), selfRun(3, 0)}, u"abcabc"},
      {"self run cut at the units decoded so far", 5, {unit('a'), unit('b'), unit('c'), selfRun(5, 1)}, u"abcbc"},
      {"self run past the units decoded so far", 6, {unit('a'), unit('b'), unit('c'), selfRun(3, 3)}, std::nullopt},
      {"run overshooting the length", 4, {unit('a'), unit('b'), unit('c'), prefixRun(3, 0)}, std::nullopt},
      {"symbols missing", 4, {unit('a')}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(t.article(c.length, c.steps), c.expected) << c.name;
}

TEST(LSDUserDecoderTest, LongArticlesCarryAThirtyTwoBitLength) {
  const Tables t(u"");
  // The lengths lie just below, at and above 0xFFFF, where the 16-bit length field becomes a
  // marker for a 32-bit length.
  for (std::uint64_t length : {std::uint64_t{0xFFFE}, std::uint64_t{0xFFFF}, std::uint64_t{70'000}}) {
    std::vector<w::ArticleStep> steps = {unit('a'), unit('a'), unit('a')};
    std::uint64_t size = 3;
    while (size < length) {
      // A self run can copy no more than the units already there, so the text doubles from 3 to 96
      // units and then grows by 66 at a time. A remainder of one or two units is too short for a
      // run and is written as single units.
      const std::uint64_t run = std::min<std::uint64_t>({66, size, length - size});
      if (run >= 3) {
        steps.push_back(selfRun(static_cast<std::uint32_t>(run), 0));
      } else {
        steps.push_back(unit('a'));
      }
      size += run >= 3 ? run : 1;
    }
    w::BitWriter out;
    w::writeArticle(out, t.tables, t.articleIndex, length, steps);
    EXPECT_EQ(out.bytes()[0] == 0xFF && out.bytes()[1] == 0xFF, length >= 0xFFFF) << length;
    EXPECT_EQ(t.article(length, steps), std::u16string(length, u'a')) << length;
  }
}

TEST(LSDUserDecoderTest, HeadingSymbolsKeepTheirLowSixteenBits) {
  const Tables t(u"", {u'a', 0x1F600, 0x20041});
  w::BitWriter out;
  t.tables.headings.put(out, 1);
  t.tables.headings.put(out, 2);
  t.tables.headings.put(out, 0);
  out.put(0, 8);
  LSDBitStream s(out.bytes());
  // 0x1F600 is cut to 0xF600 and 0x20041 to 0x0041, the letter A.
  EXPECT_EQ(t.decoder.decodeHeading(s, 3), (std::u16string{0xF600, u'A', u'a'}));
  EXPECT_FALSE(s.failed());

  LSDBitStream tooLong(out.bytes());
  // The same bits cannot supply 1000 symbols, so the result must be empty and the stream failed.
  EXPECT_TRUE(t.decoder.decodeHeading(tooLong, 1000).empty());
  EXPECT_TRUE(tooLong.failed());
}

TEST(LSDArticleHeadingTest, BuildsOnThePreviousHeading) {
  const Tables t(u"");
  const std::map<char16_t, std::size_t> index = {{u'a', 0}, {u'b', 1}, {u'c', 2}, {u'd', 3}, {u'x', 4}, {u'y', 5}};
  w::BitWriter out;
  const auto heading = [&](std::size_t shared, std::u16string tail, std::uint64_t reference, bool withPair) {
    // The shared length is written as given, even when it exceeds the previous heading, so the
    // test can check how the loader limits it.
    t.tables.prefixLengths.put(out, shared);
    t.tables.postfixLengths.put(out, tail.size());
    for (char16_t c : tail) t.tables.headings.put(out, index.at(c));
    out.put(reference, 10);  // huffman number 1000: ten-bit references below 768
    out.put(withPair ? 1 : 0, 1);
    if (withPair) {
      out.put(1, 8);
      out.put(0, 8);
      out.put(u'-', 16);
    }
  };
  heading(0, u"abc", 5, false);
  heading(7, u"d", 600, true);  // shares more than there is: all of it
  heading(0, u"xy", 9, false);
  out.put(0, 16);

  LSDBitStream s(out.bytes());
  // Carries the running heading text from one load to the next; each load reads its shared part
  // from here and leaves its own full text behind.
  std::u16string known;
  const auto first = LSDArticleHeading::load(t.decoder, s, known);
  EXPECT_EQ(first.text(), "abc");
  EXPECT_EQ(first.reference, 5);
  const auto second = LSDArticleHeading::load(t.decoder, s, known);
  EXPECT_EQ(second.text(), "abcd");
  EXPECT_EQ(second.reference, 600);
  // The hyphen inserted at position 0 is the fifth character beside a, b, c and d; text() leaves
  // it out.
  ASSERT_EQ(second.chars.size(), 5u);
  EXPECT_EQ(second.chars[0], (LSDArticleHeading::CharInfo{false, false, u'-'}));
  const auto third = LSDArticleHeading::load(t.decoder, s, known);
  EXPECT_EQ(third.text(), "xy");
  EXPECT_EQ(known, u"xy");
  EXPECT_FALSE(s.failed());
}

TEST(LSDArticleHeadingTest, MergesInsertedCharactersAndEscapes) {
  using C = LSDArticleHeading::CharInfo;
  using P = LSDArticleHeading::Pair;
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<P> pairs;
    std::vector<C> chars;
    std::string headword;
  };
  // Positions count each unit of the stored text, backslashes included, and inserted characters as
  // well. A pair at 3 after the single unit "a" therefore fills positions 1 and 2 with zero units,
  // and a second pair at 0 is dropped because that position has passed. A backslash escapes
  // whatever comes next, be it an inserted character or, at the end, a zero unit.
  const Case cases[] = {
      {"escape", u"a\\{b", {}, {{true, false, u'a'}, {true, true, u'{'}, {true, false, u'b'}}, "a{b"},
      {"inserted hyphen", u"ab", {{1, u'-'}}, {{true, false, u'a'}, {false, false, u'-'}, {true, false, u'b'}}, "ab"},
      {"pair beyond the text", u"a", {{3, u'x'}},
       {{true, false, u'a'}, {true, false, 0}, {true, false, 0}, {false, false, u'x'}}, std::string("a\0\0", 3)},
      {"pair passed over", u"ab", {{0, u'x'}, {0, u'y'}}, {{false, false, u'x'}, {true, false, u'a'}, {true, false, u'b'}}, "ab"},
      {"escaped inserted character", u"a\\", {{2, u'('}}, {{true, false, u'a'}, {false, true, u'('}}, "a"},
      {"backslash at the end", u"a\\", {}, {{true, false, u'a'}, {true, true, 0}}, std::string("a\0", 2)},
      {"escapes count as positions", u"\\(b", {{2, u' '}}, {{true, true, u'('}, {false, false, u' '}, {true, false, u'b'}}, "(b"},
  };
  for (const auto& c : cases) {
    LSDArticleHeading heading;
    heading.chars = LSDArticleHeading::makeChars(c.pairs, c.text);
    EXPECT_EQ(heading.chars, c.chars) << c.name;
    EXPECT_EQ(heading.text(), c.headword) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::lsd
