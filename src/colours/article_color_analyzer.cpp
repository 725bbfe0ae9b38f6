/*
 * Turns loose colour occurrences into two results for a dark page: one finding per distinct
 * colour, and a block of CSS rules for colours too close to the background. Both measure with
 * contrastRatio() but against different limits, 3.0 for a finding's flag and 4.5 for a rule. A
 * colour at 3.5 is therefore not flagged in the findings, yet can still get a rule. No state is
 * kept between calls.
 */
#include "colours/article_color_analyzer.h"

#include <algorithm>
#include <map>
#include <set>

#include "article/dsl_text_color.h"

namespace tarnwick::colours {

using article::ArticleColorScanner;

double contrastRatio(std::string_view hexA, std::string_view hexB) {
  return article::DSLTextColor::contrast(ArticleColorScanner::luminance(hexA), ArticleColorScanner::luminance(hexB));
}

std::vector<ArticleColorFinding> ArticleColorAnalyzer::findings(const std::vector<article::DetectedColor>& detected,
                                                                std::string_view darkBackgroundHex) {
  std::map<std::string, std::set<std::string>> groups;
  for (const auto& color : detected) {
    // The group is made before the selector is looked at, so a colour seen only without one still
    // yields a finding, with an empty list.
    auto& selectors = groups[color.hex];
    if (color.selector) selectors.insert(*color.selector);
  }
  std::vector<ArticleColorFinding> out;
  out.reserve(groups.size());
  for (auto& [hex, selectors] : groups) {
    out.push_back(ArticleColorFinding{hex, std::vector<std::string>(selectors.begin(), selectors.end()),
                                      contrastRatio(hex, darkBackgroundHex) < kLowContrast,
                                      ArticleColorScanner::suggestedDarkVariant(hex)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ArticleColorFinding& a, const ArticleColorFinding& b) {
    if (a.isLowContrast != b.isLowContrast) return a.isLowContrast;
    return a.hex < b.hex;
  });
  return out;
}

std::string DarkPageColors::styleText(const std::vector<article::DetectedColor>& detected,
                                      std::string_view darkBackgroundHex,
                                      const std::vector<reader::ArticleColorOverride>& overrides) {
  std::string css;
  auto line = [&css](const reader::ArticleColorOverride& rule) {
    if (!reader::ArticleColorStore::isSafeForStyle(rule)) return;
    if (!css.empty()) css += '\n';
    css += rule.selector + " { color: #" + rule.hex + " !important; }";
  };
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& color : detected) {
    // Keyed on selector and colour together: a repeated pair gives one line, while one selector
    // with two colours can give two.
    if (!color.selector || !seen.insert({*color.selector, color.hex}).second) continue;
    if (contrastRatio(color.hex, darkBackgroundHex) >= kReadableContrast) continue;
    line({*color.selector, article::DSLTextColor::resolvedHex(color.hex, true, darkBackgroundHex)});
  }
  // Automatic and user rules are both !important, so at equal specificity the later one wins; this
  // loop has to stay last.
  for (const auto& fix : overrides) line(fix);
  return css;
}

}  // namespace tarnwick::colours
