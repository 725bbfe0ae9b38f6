// The colours a run of a simple HTML article (simple_html.h) is drawn in, as the article web
// view's dark style draws them: on the light page exactly as written; on the dark page a run's
// background stays, and its text colour — its own, or the view's text colour on a background of
// its own — is lifted to a contrast of 4.5 against what lies under it (its background, else the
// dark page), as DSLTextColor lifts a structured run's. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "article/simple_html.h"

namespace tarnwick::article {

struct SimpleHtmlColors {
  std::optional<std::string> textHex;        // six hex digits; none: the view's text colour
  std::optional<std::string> backgroundHex;  // none: the page
  friend bool operator==(const SimpleHtmlColors&, const SimpleHtmlColors&) = default;
};

// `darkBackground` and `defaultTextHex` (the view's text colour): six hex digits, no '#'.
SimpleHtmlColors simpleHtmlColors(const SimpleHtmlStyle& style, bool dark, std::string_view darkBackground,
                                  std::string_view defaultTextHex);

}  // namespace tarnwick::article
