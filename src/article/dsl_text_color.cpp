/*
 * Picks a run's base colour and then adapts it to a dark page by searching for the weakest mix
 * that is legible. color chooses the base and passes it to resolvedHex, which measures with
 * contrast and the scanner's luminance.
 */
#include "article/dsl_text_color.h"

#include <algorithm>
#include <cmath>

#include "article/article_color_scanner.h"

namespace tarnwick::article {

namespace {

std::optional<std::string_view> styleDefault(dict::DSLRun::Styles styles) {
  using S = dict::DSLRun::Styles;
  if (styles.contains(S::label)) return "008000";
  if (styles.contains(S::transcription)) return "008b8b";
  if (styles.contains(S::example)) return "808080";
  return std::nullopt;
}

}  // namespace

double DSLTextColor::contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

std::optional<std::string> DSLTextColor::color(const dict::DSLRun& run, bool dark, std::string_view background) {
  std::optional<std::string> hex;
  if (run.color) hex = ArticleColorScanner::normalize(*run.color);
  if (!hex) {
    const auto fallback = styleDefault(run.styles);
    if (!fallback) return std::nullopt;
    hex = std::string(*fallback);
  }
  std::string resolved = resolvedHex(*hex, dark, background);
  // resolvedHex hands back a colour it cannot split into channels as it came; this check turns
  // that into no colour.
  if (!ArticleColorScanner::rgb(resolved)) return std::nullopt;
  return resolved;
}

std::string DSLTextColor::resolvedHex(std::string_view hex, bool dark, std::string_view background) {
  if (!dark) return std::string(hex);
  const std::string bg =
      ArticleColorScanner::normalize("#" + std::string(background)).value_or(std::string(kFallbackDarkBackground));
  const double lb = ArticleColorScanner::luminance(bg);
  if (contrast(ArticleColorScanner::luminance(hex), lb) >= kContrastTarget) return std::string(hex);
  const auto channels = ArticleColorScanner::rgb(hex);
  if (!channels) return std::string(hex);
  // A background of luminance 0 gives contrast 1 with black and 21 with white, so the target is
  // 255. The two contrasts multiply to 21, so the larger is at least about 4.58 and a full mix
  // reaches 4.5.
  const int target = contrast(0, lb) <= contrast(1, lb) ? 255 : 0;
  const auto mix = [&](double t) {
    const auto ch = [&](int c) { return std::llround(t * (target - c) + c); };
    return ArticleColorScanner::hex6(ch((*channels)[0]), ch((*channels)[1]), ch((*channels)[2]));
  };
  // Throughout the search a mix of high meets the target and a mix of low falls short.
  double low = 0, high = 1;
  for (int i = 0; i < 16; ++i) {
    const double mid = (low + high) * 0.5;
    if (contrast(ArticleColorScanner::luminance(mix(mid)), lb) >= kContrastTarget) {
      high = mid;
    } else {
      low = mid;
    }
  }
  // high is the fraction known to pass; low or a midpoint could land just under the target.
  return mix(high);
}

}  // namespace tarnwick::article
