/*
 * Pins the exact results of ArticleColorScanner with tables of input and expected output.
 * Normalizing turns a colour value into six lowercase hex digits or nothing, and the CSS and HTML
 * scans report colours in that form with their source and, where there is one, a selector. Result
 * lists are compared whole, so order and repeated colours count too. The remaining cases cover
 * huge inputs, luminance and dark variants.
 */
#include "article/article_color_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::article {
namespace {

using Source = DetectedColor::Source;

TEST(ArticleColorScanner, NormalizesColourValues) {
  // Numbers in rgb() are read as plain digit runs: 300 is held to 255, the minus of -5 is passed
  // over and leaves 05, and 100% is read as 100, which is 64 in hex. The alpha of rgba() is
  // dropped, but hex values of four or eight digits give nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"#ABC", "aabbcc"},
      {" #A0b1C2 ", "a0b1c2"},
      {"#abcd", std::nullopt},
      {"#aabbccdd", std::nullopt},
      {"#ggg", std::nullopt},
      {"Red", "ff0000"},
      {"DarkSlateGrey", "2f4f4f"},
      {"darkslategray", "2f4f4f"},
      {"inherit", std::nullopt},
      {"transparent", std::nullopt},
      {"currentcolor", std::nullopt},
      {"red !important", std::nullopt},
      {"rgba(10, 20, 30, 0.5)", "0a141e"},
      {"rgb(300,0,0)", "ff0000"},
      {"rgb(-5,0,0)", "050000"},
      {"rgb(100%,0%,0%)", "640000"},
      {"rgb(1,2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ArticleColorScanner::normalize(value), expected) << value;
  }
}

TEST(ArticleColorScanner, DigitRunsSaturateInsteadOfOverflowing) {
  EXPECT_EQ(ArticleColorScanner::normalize("rgb(99999999999999999999,0,0)"), "ff0000");
  EXPECT_EQ(ArticleColorScanner::normalize("rgb(0," + std::string(100000, '9') + ",0)"), "00ff00");
}

TEST(ArticleColorScanner, FindsDeclarationsPerSelector) {
  const auto colors = ArticleColorScanner::colorsInCSS(
      "h1, .b { background-color: #111; color: #222 }\n"
      "p{color:red;border-color:blue}\n"
      "/* i { color: #333 } */\n"
      "@media screen { em { color: #444 } }\n"
      "x { color: #555 }",
      Source::css);
  // Only the color property counts, so background-color and border-color add nothing, and one
  // declaration gives an entry for each selector in its comma list.
  const std::vector<DetectedColor> expected = {
      {"222222", "h1", Source::css},
      {"222222", ".b", Source::css},
      {"ff0000", "p", Source::css},
      // Nesting is not followed: the media query's closing brace starts the next selector.
      {"555555", "}\nx", Source::css},
  };
  EXPECT_EQ(colors, expected);
}

TEST(ArticleColorScanner, ArticleColoursComeStyleBlocksInlineThenFont) {
  const auto colors = ArticleColorScanner::colorsInHTML(
      "<p style=\"color: #00f\">a</p><font color=green>b</font><STYLE type=text/css>.k{color:#010203}</style>"
      "<span style='margin:0; color:rgb(1,2,3)'>c</span><font size=2 COLOR=\"#fff\">d</font>");
  // The order goes by kind before position: the style block stands after the first paragraph and
  // font in the text, yet its colour leads. 010203 is kept twice, once for each source.
  const std::vector<DetectedColor> expected = {
      {"010203", ".k", Source::embedded},
      {"0000ff", std::nullopt, Source::inline_},
      {"010203", std::nullopt, Source::inline_},
      {"008000", std::nullopt, Source::font},
      {"ffffff", std::nullopt, Source::font},
  };
  EXPECT_EQ(colors, expected);
}

// Each of these inputs makes a backtracking regular expression scan to the end of the text once
// per opener; the scanner must finish them in one pass.
TEST(ArticleColorScanner, HostileOpenersScanInOnePass) {
  std::string styles, comments, fonts, attributes;
  for (int i = 0; i < 200000; ++i) {
    styles += "<style>";
    comments += "/*";
    fonts += "<font ";
    attributes += "style=\"";
  }
  EXPECT_TRUE(ArticleColorScanner::colorsInHTML(styles).empty());
  // An unclosed comment is no comment: its text stays part of the next selector.
  EXPECT_EQ(ArticleColorScanner::colorsInCSS(comments + "a{color:red}", Source::css).size(), 1u);
  EXPECT_TRUE(ArticleColorScanner::colorsInHTML(fonts).empty());
  EXPECT_TRUE(ArticleColorScanner::colorsInHTML(fonts + ">").empty());
  EXPECT_EQ(ArticleColorScanner::colorsInHTML(attributes).size(), 0u);
  EXPECT_EQ(ArticleColorScanner::colorsInCSS(std::string(200000, '{'), Source::css).size(), 0u);
}

TEST(ArticleColorScanner, LuminanceAndDarkVariants) {
  EXPECT_DOUBLE_EQ(ArticleColorScanner::luminance("ffffff"), 1.0);
  EXPECT_DOUBLE_EQ(ArticleColorScanner::luminance("000000"), 0.0);
  EXPECT_DOUBLE_EQ(ArticleColorScanner::luminance("fffff"), 0.0);
  // The results fit an inverted HSL lightness held between about 0.62 and 0.92: black goes from 0
  // to 1 and is held at 0.92 (eb), 000080 from 0.25 to 0.75. Text that is not a colour gets
  // e6e4dd.
  const std::pair<std::string, std::string> variants[] = {
      {"000000", "ebebeb"}, {"ffffff", "9e9e9e"}, {"808080", "9e9e9e"},
      {"ff0000", "f04c4c"}, {"000080", "8989f5"}, {"nope", "e6e4dd"},
  };
  for (const auto& [hex, expected] : variants) EXPECT_EQ(ArticleColorScanner::suggestedDarkVariant(hex), expected) << hex;
}

}  // namespace
}  // namespace tarnwick::article
