/*
 * Checks Phonetics::metaphone against a table of words and their keys, then against text that must
 * give an empty key. The EXPECT macros let each loop run on after a mismatch, and the word is
 * printed with it.
 */
#include "fuzzy/phonetics.h"

#include <gtest/gtest.h>

namespace tarnwick::fuzzy {
namespace {

TEST(PhoneticsTest, Keys) {
  struct Case {
    const char* word;
    const char* key;
  };
  // The 0 in a key is the digit, Metaphone's sign for "th". Related words pin a rule from both
  // sides: "sign" and "signed" lose the g, "signal" keeps it as K.
  const Case cases[] = {
      {"Thompson", "0MPSN"}, {"knight", "NT"},   {"gnome", "NM"},      {"wright", "RT"},
      {"Xavier", "SFR"},     {"whistle", "WSTL"}, {"school", "SKL"},   {"science", "SNS"},
      {"dumb", "TM"},        {"judge", "JJ"},     {"edge", "EJ"},       {"ghost", "KST"},
      {"laugh", "L"},        {"sign", "SN"},      {"signed", "SNT"},    {"signal", "SKNL"},
      {"phone", "FN"},       {"nation", "NXN"},   {"accept", "AKSPT"},  {"back", "BK"},
      {"Schmidt", "SKMTT"},  {"cherry", "XR"},    {"yellow", "YL"},     {"Caesar", "KSR"},
      {"O'Neil", "ONL"},     {"watch", "WTX"},    {"mission", "MSN"},
      // further rows of the table
      {"aerial", "ERL"},     {"pneumatic", "NMTK"}, {"xylophone", "SLFN"}, {"Muller", "MLR"},
      {"Müller", "MLR"},     {"Zoë", "S"},        {"ZOE", "S"},         {"quick", "KK"},
      {"Asia", "AX"},        {"special", "SPXL"}, {"vivid", "FFT"},     {"box", "BKS"},
      {"ahead", "AHT"},      {"bah", "B"},        {"campaign", "KMPN"}, {"gene", "JN"},
      {"ice cream", "ISKRM"}, {"zigzag", "SKSK"},   {"k\xFFnight", "NT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Phonetics::metaphone(c.word), c.key) << c.word;
  }
}

// Unrelated inputs share the empty key, so equal keys alone do not mean that two words sound
// alike.
TEST(PhoneticsTest, WordsWithoutLatinLettersHaveAnEmptyKey) {
  for (const char* word : {"", "1234", "кошка", "東京", "\xF0\x9F\x91\x8D", " - ", "\xFF"}) {
    EXPECT_EQ(Phonetics::metaphone(word), "") << word;
  }
}

}  // namespace
}  // namespace tarnwick::fuzzy
