#include "fuzzy/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace tarnwick::fuzzy {
namespace {

struct DistanceCase {
  const char* a;
  const char* b;
  int max;
  int expected;
};

TEST(EditDistanceTest, WorkedCases) {
  const std::string seventy(70, 'x');
  const std::string five(5, 'y');
  const std::string seventyPlusFive = seventy + five;  // differs from "yyyyy" by 65
  const DistanceCase cases[] = {
      {"", "", 64, 0},
      {"", "abc", 64, 3},
      {"abc", "", 3, 3},
      {"", seventy.c_str(), 64, 65},
      {seventy.c_str(), "", 64, 65},
      {"ab", "ba", 64, 1},
      {"ca", "abc", 64, 3},  // no substring is edited twice
      {"kitten", "sitting", 64, 3},
      {"sitting", "kitten", 64, 3},
      {seventyPlusFive.c_str(), five.c_str(), 64, 65},
      {"same", "same", 0, 0},
      {"same", "sane", 0, 1},
      {"abc", "xyz", 0, 1},
      {"abcdef", "uvwxyz", 2, 3},  // cut short by a row above the bound
      {"receive", "recieve", 64, 1},
      {"apple", "apply", 1, 1},
      {"word", "wordy", 64, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance::damerauLevenshtein(c.a, c.b, c.max), c.expected)
        << "'" << c.a << "' / '" << c.b << "' max " << c.max;
  }
}

TEST(EditDistanceTest, SlipCostsRankHowTypingGoesWrong) {
  struct SlipCase {
    const char* typed;
    const char* intended;
    double expected;
  };
  const SlipCase cases[] = {
      {"teh", "the", 0.5},          // neighbours swapped
      {"ocur", "occur", 0.5},       // one of a doubled pair left out
      {"ocurr", "occur", 1.0},      // two edits
      {"hose", "house", 0.6},       // a letter left out
      {"ouse", "house", 0.65},      // ... at the start
      {"houuse", "house", 0.7},     // a letter typed twice
      {"hpuse", "house", 0.7},      // a key next to it (o, p)
      {"hvuse", "house", 0.85},     // another letter replaced
      {"jouse", "house", 0.75},     // a neighbouring key at the start
      {"hkuse", "house", 0.7},      // k below, between i and o
      {"hopuse", "house", 0.8},     // added beside a neighbouring key (p beside o)
      {"houmse", "house", 0.9},     // added, no neighbour
      {"Hoüse", "house", 1.0},      // folded alike: not an edit
      {"house", "house", 1.0},
      {"", "a", 0.65},
      {"a", "", 0.95},
      {"cär", "car", 1.0},
      {"çat", "hat", 0.9},          // folded "cat": c for h, not neighbours, at the start
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EditDistance::slipCost(c.typed, c.intended), c.expected) << c.typed << " / " << c.intended;
  }
}

TEST(EditDistanceTest, ComparesFoldedUserPerceivedCharacters) {
  const DistanceCase cases[] = {
      {"Café", "cafe", 64, 0},
      {"CAFE", "cafe\xCC\x81", 64, 0},              // e + combining acute is one folded "e"
      {"naïve", "naive", 0, 0},
      {"Ёлка", "елка", 64, 0},                      // Cyrillic, case and diaeresis
      {"кот", "кит", 64, 1},
      {"кот", "cat", 64, 3},                        // Cyrillic letters are not Latin ones
      {"ab", "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "b", 64, 1},  // thumbs up + skin tone: one character
      {"\xF0\x9F\x91\x8D", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 64, 1},
      // man ZWJ woman ZWJ girl (one character) against man: one substitution
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       "\xF0\x9F\x91\xA8", 64, 1},
      // two multi-code-point characters swapped: one transposition
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF",
       "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF" "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 64, 1},
      {"a\r\nb", "ab", 64, 1},                      // CR LF is one character
      {"a\r\nb", "a\nb", 64, 1},
      {"ab\xFF", "ab", 64, 1},                     // malformed bytes read as U+FFFD
      {"\xE2\x82", "\xFF", 64, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance::damerauLevenshtein(c.a, c.b, c.max), c.expected)
        << "'" << c.a << "' / '" << c.b << "' max " << c.max;
  }
}

// The full-matrix optimal string alignment distance over ASCII bytes, as a reference.
int referenceDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Unbounded, the result is the exact distance. Within the bound it stays exact; beyond the
// bound it is only known to exceed it.
TEST(EditDistanceTest, BoundNeverChangesAResultWithinIt) {
  const char* words[] = {"", "a", "house", "horse", "mouse", "hose", "houses", "shoe",
                         "abracadabra", "cadabra", "ebay", "obey", "stressed", "desserts",
                         "aab", "aba", "baa", "abab", "baba", "abcabc", "cbacba"};
  for (const char* a : words) {
    for (const char* b : words) {
      const int exact = EditDistance::damerauLevenshtein(a, b, 1000);
      EXPECT_EQ(exact, referenceDistance(a, b)) << a << " / " << b;
      EXPECT_EQ(exact, EditDistance::damerauLevenshtein(b, a, 1000)) << a << " / " << b;
      for (int max = 0; max <= 6; ++max) {
        const int bounded = EditDistance::damerauLevenshtein(a, b, max);
        if (exact <= max) {
          EXPECT_EQ(bounded, exact) << a << " / " << b << " max " << max;
        } else {
          EXPECT_GT(bounded, max) << a << " / " << b << " max " << max;
          EXPECT_LE(bounded, exact) << a << " / " << b << " max " << max;
        }
      }
    }
  }
}

TEST(EditDistanceTest, ExtremeBoundsAreSafe) {
  EXPECT_EQ(EditDistance::damerauLevenshtein("abc", "abd", -5), 1);  // treated as 0
  EXPECT_EQ(EditDistance::damerauLevenshtein("abc", "abc", -5), 0);
  EXPECT_EQ(EditDistance::damerauLevenshtein("kitten", "sitting", INT_MAX), 3);
  EXPECT_EQ(EditDistance::damerauLevenshtein("", "abc", INT_MAX), 3);
}

}  // namespace
}  // namespace tarnwick::fuzzy
