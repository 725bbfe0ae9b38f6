#include "text/fold.h"

#include <gtest/gtest.h>

#include <string>

#include "text/unicode.h"

namespace tarnwick::text {
namespace {

struct FoldCase {
  const char* input;
  const char* folded;
};

// What fold() gives, pinned: stored indexes depend on it (bump kFoldVersion if a line changes).
TEST(Fold, GoldenTable) {
  const FoldCase cases[] = {
      {"", ""},
      {"Hello World", "hello world"},
      {"Résumé", "resume"},
      {"RESUME", "resume"},
      {"résumé", "resume"},
      // Default full case folding maps ß to "ss", so "straße" and "STRASSE" share a key.
      {"straße", "strasse"},
      {"STRASSE", "strasse"},
      {"ẞ", "ss"},
      // Final and medial sigma fold to σ; the tonos is dropped with the other marks.
      {"ΟΔΟΣ", "οδοσ"},
      {"οδος", "οδοσ"},
      {"οδός", "οδοσ"},
      {"моло́ко", "молоко"},
      {"Ёлка", "елка"},
      {"Й", "и"},  // the breve is a nonspacing mark too
      // Letters that are not base + mark keep their shape.
      {"ø", "ø"},
      {"Ø", "ø"},
      {"ł", "ł"},
      // The Latin ligatures case folding leaves are written out, inside marks too; the ones it
      // writes out itself (ﬁ, ﬃ, ß) give the same letters.
      {"cœur", "coeur"},
      {"CŒUR", "coeur"},
      {"Œuvre", "oeuvre"},
      {"æ", "ae"},
      {"Æsir", "aesir"},
      {"ǽ", "ae"},
      {"ĲSSEL", "ijssel"},
      {"ĳs", "ijs"},
      {"ﬁ", "fi"},
      {"ﬃ", "ffi"},
      // Digraph letters and medievalist letters are not ligatures a reader types: kept.
      {"ǆ", "ǆ"},
      {"ꜳ", "ꜳ"},
      {"İstanbul", "istanbul"},  // no Turkish rules: İ is i + dot above, the dot goes
      {"Ångström", "angstrom"},
      {"ｶﾞ", "ｶﾞ"},  // the half-width voiced mark is a spacing letter modifier, kept
      {"日本語", "日本語"},
      {"한국어", "한국어"},
      {"naïve café", "naive cafe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold(c.input), c.folded) << c.input;
  }
}

TEST(Fold, ComposedAndDecomposedInputsFoldAlike) {
  const std::string composed = "Crème brûlée Ǖ";
  const std::string decomposed = nfd(composed);
  ASSERT_NE(composed, decomposed);
  EXPECT_EQ(fold(composed), fold(decomposed));
  EXPECT_EQ(fold(composed), "creme brulee u");
}

TEST(Fold, ResultIsComposedAndStable) {
  // Marks that are not Mn (here a spacing Devanagari vowel sign) survive, so the result must
  // be recomposed; folding a folded key changes nothing.
  for (const char* word : {"हिन्दी", "Ǆemal", "ÅÄÖ", "ᾼ", "ΐ", "ﬃ", "Dž", "Cœur", "Ǣ"}) {
    const std::string once = fold(word);
    EXPECT_EQ(nfc(once), once) << word;
    EXPECT_EQ(fold(once), once) << word;
  }
}

TEST(Fold, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(fold(std::string("A\xff" "B", 3)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(fold(std::string("\xC3", 1)), "\xEF\xBF\xBD");                   // truncated é
  EXPECT_EQ(fold(std::string("\xED\xA0\x80", 3)), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(fold(std::string("x\0Y", 3)), std::string("x\0y", 3));
}

TEST(Fold, IsAscii) {
  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii(std::string("tab\t\x7f\0", 6)));
  EXPECT_FALSE(isAscii("café"));
  EXPECT_FALSE(isAscii("\x80"));
}

}  // namespace
}  // namespace tarnwick::text
