/*
 * Pins down how Trigram::of cuts text into a sorted set of three-character pieces and how
 * Trigram::similarity scores two such sets. Later tests compare sets element by element, which
 * relies on the sorted order that the first test checks.
 */
#include "fuzzy/trigram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::fuzzy {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

TEST(TrigramTest, PadsEachWordAndCollapsesRepeats) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Two spaces go before each word and one after, so a word of n characters gives n + 1 trigrams
  // before repeats merge: 4 for "cat", 5 for "cats".
  const Case cases[] = {
      {"cat", {"  c", " ca", "cat", "at "}},
      {"cats", {"  c", " ca", "cat", "ats", "ts "}},
      {"a", {"  a", " a "}},
      {"aaaa", {"  a", " aa", "aaa", "aa "}},  // five trigrams, three of them equal
      {"b2b", {"  b", " b2", "b2b", "2b "}},
      {"кот", {"  к", " ко", "кот", "от "}},
      // Devanagari KA + vowel sign I is one character (the sign is a spacing mark)
      {"\xE0\xA4\x95\xE0\xA4\xBF", {"  \xE0\xA4\x95\xE0\xA4\xBF", " \xE0\xA4\x95\xE0\xA4\xBF "}},
      {"ice cream", {"  i", " ic", "ice", "ce ", "  c", " cr", "cre", "rea", "eam", "am "}},
      {"ice-cream!", {"  i", " ic", "ice", "ce ", "  c", " cr", "cre", "rea", "eam", "am "}},
      {"ab\xFF" "cd", {"  a", " ab", "ab ", "  c", " cd", "cd "}},  // malformed byte separates
      // emoji are neither letters nor numbers: they separate words
      {"a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "b", {"  a", " a ", "  b", " b "}},
  };
  for (const auto& c : cases) {
    const Trigram::Set set = Trigram::of(c.text);
    // The matcher pairs elements one to one, so a repeat left in the set fails here, though
    // is_sorted would accept it.
    EXPECT_THAT(set, UnorderedElementsAreArray(c.expected)) << c.text;
    EXPECT_TRUE(std::is_sorted(set.begin(), set.end())) << c.text;
  }
}

TEST(TrigramTest, TextWithoutLettersOrDigitsHasNoTrigrams) {
  for (const char* text : {"", " ", "  -- ", "!?.,;", "\xF0\x9F\x91\x8D", "\r\n\t", "\xFF\xFE"}) {
    EXPECT_THAT(Trigram::of(text), IsEmpty()) << text;
  }
}

TEST(TrigramTest, CaseAndDiacriticsDoNotMatter) {
  const Trigram::Set cafe = Trigram::of("cafe");
  for (const char* text : {"Café", "CAFE", "CAFÉ", "cafe\xCC\x81"}) {
    EXPECT_THAT(Trigram::of(text), ElementsAreArray(cafe)) << text;
  }
  EXPECT_THAT(Trigram::of("Ёлка"), ElementsAreArray(Trigram::of("елка")));
}

// The buffer starts with more trigrams than the 3 of "ox", so leftovers would show up as extra
// elements.
TEST(TrigramTest, ReusedBufferIsCleared) {
  Trigram::Set buffer = Trigram::of("something long enough");
  Trigram::of("ox", buffer);
  EXPECT_THAT(buffer, ElementsAreArray(Trigram::of("ox")));
}

TEST(TrigramTest, SimilarityIsJaccard) {
  // Shared trigrams over distinct ones: "cat" and "cats" share 3 of 6, "cart" and "carts" 4 of 7.
  EXPECT_DOUBLE_EQ(Trigram::similarity(Trigram::of("cat"), Trigram::of("cats")), 0.5);
  EXPECT_DOUBLE_EQ(Trigram::similarity(Trigram::of("cart"), Trigram::of("carts")), 4.0 / 7.0);
  EXPECT_DOUBLE_EQ(Trigram::similarity(Trigram::of("Café"), Trigram::of("cafe")), 1.0);
  EXPECT_DOUBLE_EQ(Trigram::similarity(Trigram::of("cat"), Trigram::of("dog")), 0.0);
  // Two empty sets would divide 0 by 0; the result is fixed at 0, so text without trigrams does
  // not even match itself.
  EXPECT_DOUBLE_EQ(Trigram::similarity(Trigram::of(""), Trigram::of("")), 0.0);
}

}  // namespace
}  // namespace tarnwick::fuzzy
