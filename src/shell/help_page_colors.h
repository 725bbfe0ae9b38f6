// The help page in the application's colours. The pages carry their own light style; Chromium
// in this Qt does not follow the application's dark theme (prefers-color-scheme stays light), so
// the help window hands the page the theme's colours: a style element placed after the page's
// own, just before its "</head>" (at the very start when it has none), that sets the colour
// scheme and the body's and links' colours.
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::shell {

struct HelpPageColors {
  bool dark = false;
  std::string background;  // six hexadecimal digits, no "#"
  std::string text;
  std::string link;
};

// `html` with the colours' style element. A colour that is not six hexadecimal digits leaves
// the page as it is (nothing unchecked goes into the style).
std::string withHelpPageColors(std::string_view html, const HelpPageColors& colors);

}  // namespace tarnwick::shell
