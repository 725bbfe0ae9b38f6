// ArticleColorScanner: the text colours an HTML article or a style sheet declares (style
// sheets, <style> blocks, style attributes, <font color>), read into six lower-case hex digits;
// their relative luminance, and a lighter variant proposed for the dark page.
//
// Articles and style sheets are hostile input. Every scan is one linear pass: an opener without
// its closer ("<style" without "</style>", "/*" without "*/") ends the scan instead of being
// looked for again from every later opener, digit runs saturate instead of overflowing, and a
// scan reads at most kMaxCSSBytes of a style sheet and kMaxHTMLBytes of an article.
//
// Pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::article {

struct DetectedColor {
  enum class Source { css, embedded, inline_, font };
  std::string hex;                      // six lower-case hex digits, no '#'
  std::optional<std::string> selector;  // absent for inline and font colours
  Source source = Source::css;
  friend bool operator==(const DetectedColor&, const DetectedColor&) = default;
};

// "css", "embedded", "inline", "font".
std::string_view rawValue(DetectedColor::Source source) noexcept;

class ArticleColorScanner {
 public:
  static constexpr std::size_t kMaxCSSBytes = 4u << 20;
  static constexpr std::size_t kMaxHTMLBytes = 1u << 20;

  // Style blocks first, then style attributes, then font tags, each in document order.
  static std::vector<DetectedColor> colorsInHTML(std::string_view html);
  // One colour per selector of a rule for each colour declaration of its body; at-rules and
  // nested blocks give none.
  static std::vector<DetectedColor> colorsInCSS(std::string_view css, DetectedColor::Source source);

  // A CSS colour value ("#abc", "#aabbcc", "rgb(…)"/"rgba(…)", a colour keyword; trimmed, any
  // letter case) as six lower-case hex digits.
  static std::optional<std::string> normalize(std::string_view value);
  // The channels of exactly six hex digits.
  static std::optional<std::array<int, 3>> rgb(std::string_view hex);
  // WCAG 2 relative luminance, 0…1; 0 for text that is not six hex digits.
  static double luminance(std::string_view hex);
  // Lightness inverted and bounded to 0.62…0.92, saturation at most 0.85; "e6e4dd" for text
  // that is not six hex digits.
  static std::string suggestedDarkVariant(std::string_view hex);
  // Each channel clamped to 0…255, "%02x%02x%02x".
  static std::string hex6(long long r, long long g, long long b);
};

}  // namespace tarnwick::article
