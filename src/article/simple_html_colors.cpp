/*
 * Picks what a dark page's text colour is resolved against; a light page returns both colours
 * untouched.
 */
#include "article/simple_html_colors.h"

#include "article/dsl_text_color.h"

namespace tarnwick::article {

SimpleHtmlColors simpleHtmlColors(const SimpleHtmlStyle& style, bool dark, std::string_view darkBackground,
                                  std::string_view defaultTextHex) {
  SimpleHtmlColors out{style.colorHex, style.backgroundHex};
  if (!dark) return out;
  const std::string_view under = style.backgroundHex ? std::string_view(*style.backgroundHex) : darkBackground;
  if (out.textHex) {
    out.textHex = DSLTextColor::resolvedHex(*out.textHex, true, under);
  } else if (style.backgroundHex) {
    // With neither colour of its own, a run keeps textHex empty and leaves the choice to the view.
    out.textHex = DSLTextColor::resolvedHex(defaultTextHex, true, under);
  }
  return out;
}

}  // namespace tarnwick::article
