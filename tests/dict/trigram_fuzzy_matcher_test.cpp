/*
 * Checks a matcher that ranks headwords by the trigrams they share with a query, compared after
 * folding. A word's score is its shared trigrams divided by the distinct trigrams of both; words
 * below the threshold drop out, and the limit cuts the ranked list. The threshold and word list
 * are fixed at construction, so each test builds its own matcher.
 */
#include "dict/trigram_fuzzy_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::dict {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(TrigramFuzzyMatcherTest, RanksByScoreThenLengthThenText) {
  // The scores fit words padded with two spaces before and one after: cart has 5 trigrams and
  // carts 6, with 4 shared, so 4 / (5 + 6 - 4) = 4/7.
  const TrigramFuzzyMatcher matcher({"cat", "cars", "care", "car", "carts"}, 0.3);
  // carts 4/7, car 1/2, care and cars 3/7 (four characters each), cat 2/7 below 0.3
  EXPECT_THAT(matcher.near("cart", 10), ElementsAre("carts", "car", "care", "cars"));
  EXPECT_THAT(matcher.near("cart", 2), ElementsAre("carts", "car"));
  EXPECT_THAT(matcher.near("CART", 1), ElementsAre("carts"));
}

TEST(TrigramFuzzyMatcherTest, NothingForNonPositiveLimitOrQueryWithoutTrigrams) {
  // A threshold of 0.0 rules out the score as the reason for an empty result.
  const TrigramFuzzyMatcher matcher({"cat", "cats"}, 0.0);
  for (int limit : {0, -1}) EXPECT_THAT(matcher.near("cat", limit), IsEmpty()) << limit;
  for (const char* query : {"", "  ", "?!", "\xF0\x9F\x90\x88"}) {
    EXPECT_THAT(matcher.near(query, 10), IsEmpty()) << query;
  }
}

TEST(TrigramFuzzyMatcherTest, HeadwordsWithoutLettersAreNeverReturned) {
  const TrigramFuzzyMatcher matcher({"", "---", "\xF0\x9F\x90\x88", "cat"}, 0.0);
  EXPECT_THAT(matcher.near("cat", 10), ElementsAre("cat"));
}

TEST(TrigramFuzzyMatcherTest, ThresholdIsTakenAsGiven) {
  const std::vector<std::string> words = {"cat", "cars", "dog", "scar"};
  // dog shares no trigram with cart, so even a threshold of 0.0 leaves it out.
  EXPECT_THAT(TrigramFuzzyMatcher(words, 0.0).near("cart", 10),
              UnorderedElementsAre("cat", "cars", "scar"));  // every word sharing a trigram
  // The threshold is inclusive: an identical word scores exactly 1 and passes 1.0. It is not
  // clamped, so 1.01 lets nothing through.
  EXPECT_THAT(TrigramFuzzyMatcher(words, 1.0).near("cars", 10), ElementsAre("cars"));
  EXPECT_THAT(TrigramFuzzyMatcher(words, 1.01).near("cars", 10), IsEmpty());
}

TEST(TrigramFuzzyMatcherTest, KeepsHeadwordsDistinctByTextNotByFold) {
  // "cafe" + combining acute is the same text as "café"; the second spelling is dropped.
  const TrigramFuzzyMatcher matcher({"cafe", "Café", "cafe", "café", "cafe\xCC\x81", "cafes"},
                                     0.6);
  EXPECT_THAT(matcher.words(), ElementsAre("cafe", "Café", "café", "cafes"));
  // Equal scores and lengths: code point order, capitals first.
  EXPECT_THAT(matcher.near("CAFE", 10), ElementsAre("Café", "cafe", "café"));
}

TEST(TrigramFuzzyMatcherTest, MatchesWordsOfMultiWordAndNonLatinText) {
  // Each word is padded separately, so ice cream holds all 6 trigrams of cream among its 10 and
  // scores 0.6. For Кошка, кошки scores 4/8, while кот with 2/8 falls below 0.3.
  const TrigramFuzzyMatcher matcher({"ice cream", "cream", "ice", "кошка", "кошки", "кот"}, 0.3);
  EXPECT_THAT(matcher.near("cream", 10), ElementsAre("cream", "ice cream"));
  EXPECT_THAT(matcher.near("Кошка", 10), ElementsAre("кошка", "кошки"));
}

}  // namespace
}  // namespace tarnwick::dict
