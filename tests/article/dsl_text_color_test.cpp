/*
 * Checks how a DSL run gets its text colour. DSLTextColor::color takes the colour the run names
 * itself, or else a default that follows from its styles, and resolvedHex shifts a colour that is
 * too faint on the page background. The contrast is measured from the luminances that
 * ArticleColorScanner computes.
 */
#include "article/dsl_text_color.h"

#include <gtest/gtest.h>

#include "article/article_color_scanner.h"

namespace tarnwick::article {
namespace {

using S = dict::DSLRun::Styles;

dict::DSLRun run(S styles, std::optional<std::string> color = std::nullopt) {
  return dict::DSLRun("x", styles, std::nullopt, std::nullopt, std::nullopt, std::move(color));
}

double contrastWith(const std::string& hex, const std::string& background) {
  return DSLTextColor::contrast(ArticleColorScanner::luminance(hex), ArticleColorScanner::luminance(background));
}

TEST(DSLTextColor, StyleDefaultsAndOwnColoursInLight) {
  EXPECT_EQ(DSLTextColor::color(run(S::label), false, "201E16"), "008000");
  // When styles are combined, label and transcription each win over example, whose grey shows only
  // when neither is set.
  EXPECT_EQ(DSLTextColor::color(run({S::label, S::example}), false, "201E16"), "008000");
  EXPECT_EQ(DSLTextColor::color(run({S::transcription, S::example}), false, "201E16"), "008b8b");
  EXPECT_EQ(DSLTextColor::color(run(S::example), false, "201E16"), "808080");
  EXPECT_EQ(DSLTextColor::color(run(S::translation), false, "201E16"), std::nullopt);
  EXPECT_EQ(DSLTextColor::color(run(S::bold), false, "201E16"), std::nullopt);
  EXPECT_EQ(DSLTextColor::color(run({}, "red"), false, "201E16"), "ff0000");
  // An unknown colour name counts as no colour, so the run falls back to its style default, or to
  // nullopt if it has no such style.
  EXPECT_EQ(DSLTextColor::color(run(S::label, "no such colour"), false, "201E16"), "008000");
  EXPECT_EQ(DSLTextColor::color(run({}, "no such colour"), false, "201E16"), std::nullopt);
}

TEST(DSLTextColor, DarkPageLiftsLowContrastColoursJustEnough) {
  for (const std::string hex : {"008000", "008b8b", "808080"}) {
    const std::string lifted = DSLTextColor::resolvedHex(hex, true, "201E16");
    EXPECT_NE(lifted, hex);
    // 4.5 is the WCAG minimum contrast for normal text; the upper bound below catches a mix that
    // goes further than needed and washes out the hue.
    EXPECT_GE(contrastWith(lifted, "201e16"), 4.5) << hex;
    EXPECT_LT(contrastWith(lifted, "201e16"), 4.7) << hex;  // the smallest sufficient mix, not white
    EXPECT_GT(ArticleColorScanner::luminance(lifted), ArticleColorScanner::luminance(hex));
  }
  // White already contrasts enough with this background, so it comes back unchanged.
  EXPECT_EQ(DSLTextColor::resolvedHex("ffffff", true, "201E16"), "ffffff");
  EXPECT_EQ(DSLTextColor::resolvedHex("008000", false, "201E16"), "008000");
  // A light page setting darkens a light colour instead.
  const std::string darkened = DSLTextColor::resolvedHex("ffff00", true, "ffffff");
  EXPECT_LT(ArticleColorScanner::luminance(darkened), ArticleColorScanner::luminance("ffff00"));
  EXPECT_GE(contrastWith(darkened, "ffffff"), 4.5);
  // A background that is no colour measures against 201e16.
  EXPECT_EQ(DSLTextColor::resolvedHex("008000", true, ""), DSLTextColor::resolvedHex("008000", true, "201e16"));
  // Text that is no colour is returned as it came, not replaced by a default.
  EXPECT_EQ(DSLTextColor::resolvedHex("zz", true, "201e16"), "zz");
}

}  // namespace
}  // namespace tarnwick::article
