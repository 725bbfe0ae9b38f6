// ArticleColorAnalyzer: the colours a dictionary gives its text (from the colour scanner's
// occurrences in its style sheet and sampled articles) merged into one finding per colour, with
// the selectors that set it, judged against the dark article background, and a proposed
// replacement. DarkPageColors: the style text that lifts the dictionary's low-contrast colours on
// the dark page, with the user's saved fixes winning over the automatic ones.
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "article/article_color_scanner.h"
#include "reader/article_color_store.h"

namespace tarnwick::colours {

struct ArticleColorFinding {
  std::string hex;                     // as detected: six lower-case hex digits
  std::vector<std::string> selectors;  // distinct, ascending; empty: only inline or font colours
  bool isLowContrast = false;          // contrast against the dark background below 3
  std::string suggestion;              // the proposed dark-mode colour, six lower-case hex digits
  const std::string& id() const { return hex; }
  friend bool operator==(const ArticleColorFinding&, const ArticleColorFinding&) = default;
};

// WCAG contrast ratio of two colours given as six hex digits (other text counts as black).
double contrastRatio(std::string_view hexA, std::string_view hexB);

struct ArticleColorAnalyzer {
  static constexpr double kLowContrast = 3.0;
  // One finding per distinct colour; low-contrast findings first, each half ascending by hex.
  static std::vector<ArticleColorFinding> findings(const std::vector<article::DetectedColor>& detected,
                                                   std::string_view darkBackgroundHex);
};

struct DarkPageColors {
  static constexpr double kReadableContrast = 4.5;
  // One line "<selector> { color: #<hex> !important; }" per selector whose colour reaches less
  // than 4.5:1 against `darkBackgroundHex`, with the colour lifted until it reaches it; then the
  // user's saved fixes (`overrides`), which come later and therefore win. Selectors that could
  // leave a style element are left out (ArticleColorStore::isSafeForStyle).
  static std::string styleText(const std::vector<article::DetectedColor>& detected, std::string_view darkBackgroundHex,
                               const std::vector<reader::ArticleColorOverride>& overrides);
};

}  // namespace tarnwick::colours
