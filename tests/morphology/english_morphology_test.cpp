#include "morphology/english_morphology.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::morphology {
namespace {

TEST(EnglishMorphologyTest, BaseForms) {
  struct Case {
    const char* word;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"running", {"runn", "runne", "run"}},
      {"Running", {"runn", "runne", "run"}},
      {"RUNNING", {"runn", "runne", "run"}},
      {"went", {"go"}},
      {"better", {"good", "bett", "bette", "bet"}},
      {"studies", {"study", "studie", "studi"}},
      {"wolves", {"wolf", "wolfe", "wolv", "wolve"}},
      {"boxes", {"box", "boxe"}},
      {"stopped", {"stopp", "stoppe", "stop"}},
      {"feed", {"fe", "fee"}},
      {"happily", {"happy", "happi"}},
      {"is", {"be"}},
      {"as", {}},
      {"class", {}},
      {"be", {}},
      {"a", {}},
      {"", {}},
      {"children", {"child"}},
      {"agreed", {"agre", "agree"}},   // "agree" undoubled would end in a vowel
      {"biggest", {"bigg", "bigge", "big"}},
      {"ties", {"ti", "tie"}},
      {"tied", {"ty", "ti", "tie"}},
      {"quickly", {"quick"}},
      {"Cafés", {"caf", "cafe"}},    // folded: diacritics go
      {"Naïvely", {"naive"}},
      {"кошки", {}},               // no rule for other scripts
  };
  const EnglishMorphology morphology;
  for (const auto& c : cases) {
    EXPECT_EQ(morphology.baseFormsOf(c.word), c.expected) << c.word;
  }
}

// Lengths and the doubled-letter test count user-perceived characters, not bytes.
TEST(EnglishMorphologyTest, CountsUserPerceivedCharacters) {
  const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
  const EnglishMorphology morphology;
  EXPECT_EQ(morphology.baseFormsOf(thumb + "s"), std::vector<std::string>{});  // 2 characters
  // "thumb thumb ing": the undoubled stem is a single character and is dropped
  EXPECT_EQ(morphology.baseFormsOf(thumb + thumb + "ing"),
            (std::vector<std::string>{thumb + thumb, thumb + thumb + "e"}));
  EXPECT_EQ(morphology.baseFormsOf("ёжики"), std::vector<std::string>{});
  EXPECT_EQ(morphology.baseFormsOf("\xD0\xB6s"), std::vector<std::string>{});  // "жs": 2 characters
}

TEST(EnglishMorphologyTest, IsAMorphologyProvider) {
  const EnglishMorphology english;
  const dict::MorphologyProvider& provider = english;
  EXPECT_EQ(provider.baseFormsOf("mice"), std::vector<std::string>{"mouse"});
}

}  // namespace
}  // namespace tarnwick::morphology
