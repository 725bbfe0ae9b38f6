#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "text/unicode.h"

namespace tarnwick::text {
namespace {

// ICU's character break iterator straight over the whole UTF-8 text, without any fast path.
std::vector<std::string_view> icuClusters(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(&ut, status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<std::string_view> out;
  int32_t begin = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
    out.push_back(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
    begin = end;
  }
  utext_close(&ut);
  return out;
}

// Every string of up to three pieces drawn from characters whose cluster rules differ: the
// shortcuts for ASCII and for lone code points must agree with ICU everywhere.
TEST(Graphemes, ShortcutsAgreeWithIcu) {
  const std::vector<std::string> pieces = {
      "a", "\r", "\n", "1",
      "\xC3\xA9",          // é
      "\xCC\x81",          // combining acute (Extend)
      "\xE2\x80\x8D",      // ZWJ
      "\xF0\x9F\x91\xA8",  // man (Extended_Pictographic)
      "\xF0\x9F\x87\xBA",  // regional indicator U
      "\xE1\x84\x80",      // Hangul L
      "\xE1\x85\xA1",      // Hangul V
      "\xEA\xB0\x80",      // Hangul LV syllable
      "\xD8\x80",          // Arabic number sign (Prepend)
      "\xE0\xA4\xBE",      // Devanagari vowel sign AA (SpacingMark)
      "\xE0\xA5\x8D",      // Devanagari virama
      "\xE0\xA4\x95",      // Devanagari KA
      "\xFF",              // invalid byte
  };
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (const auto& c : pieces) {
        for (const std::string& text : {a + b, a + b + c, "x" + a + b + c + "y"}) {
          const auto expected = icuClusters(text);
          ASSERT_EQ(graphemes(text), expected) << text;
          ASSERT_EQ(graphemeCount(text), expected.size()) << text;
        }
      }
    }
  }
}

// Runs of non-ASCII text long enough to go to ICU as UTF-8 directly, with every kind of piece
// inside: the walk gives ICU's clusters, stops when asked, and a walk started inside a visitor
// (with its own iterator) leaves the outer one where it was.
TEST(Graphemes, WalkOverLongRunsAgreesWithIcuAndNests) {
  const std::vector<std::string> pieces = {
      "\xC3\xA9", "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\xA8", "\xF0\x9F\x87\xBA", "\xE1\x84\x80",
      "\xE1\x85\xA1", "\xEA\xB0\x80", "\xD8\x80", "\xE0\xA4\xBE", "\xE0\xA5\x8D", "\xE0\xA4\x95"};
  std::string text = "a";
  for (std::size_t i = 0; text.size() < 40'000; i = (i * 7 + 3) % 101) text += pieces[i % pieces.size()];
  text += "[b]";
  for (std::size_t i = 0; i < 3000; ++i) text += pieces[(i * 5) % pieces.size()];
  const auto expected = icuClusters(text);
  EXPECT_EQ(graphemes(text), expected);

  std::vector<std::string_view> walked;
  std::size_t nestedChecks = 0;
  EXPECT_TRUE(forEachGrapheme(text, [&](std::string_view cluster) {
    walked.push_back(cluster);
    if (walked.size() % 997 == 0) {
      // A nested walk over the text seen so far, in the middle of the outer one.
      const std::string_view head(text.data(), static_cast<std::size_t>(cluster.data() + cluster.size() - text.data()));
      std::size_t count = 0;
      forEachGrapheme(head, [&](std::string_view) { return ++count > 0; });
      EXPECT_EQ(count, walked.size());
      ++nestedChecks;
    }
    return true;
  }));
  EXPECT_EQ(walked, expected);
  EXPECT_GT(nestedChecks, 5u);

  std::size_t seen = 0;
  EXPECT_FALSE(forEachGrapheme(text, [&](std::string_view) { return ++seen < 10; }));
  EXPECT_EQ(seen, 10u);
}

TEST(Graphemes, PrependJoinsTheFollowingAsciiCharacter) {
  const std::string text = "x\xD8\x80" "1y";  // ARABIC NUMBER SIGN + '1' is one cluster
  const std::vector<std::string_view> expected = {"x", "\xD8\x80" "1", "y"};
  EXPECT_EQ(graphemes(text), expected);
}

}  // namespace
}  // namespace tarnwick::text

namespace tarnwick::text {
namespace {

TEST(BeginsWithWholeCharacters, PrefixMustEndBetweenClusters) {
  struct Case {
    const char* text;
    const char* prefix;
    bool expected;
  } cases[] = {
      {"house", "hou", true},           {"house", "house", true},   {"house", "", true},
      {"house", "hx", false},           {"a\r\nb", "a\r", false},   {"e\xCC\x81t", "e", false},
      {"\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95", false},  // KA + vowel sign I: one cluster
      {"caf\xC3\xA9s", "caf\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(beginsWithWholeCharacters(c.text, c.prefix), c.expected) << c.prefix;
}

}  // namespace
}  // namespace tarnwick::text
