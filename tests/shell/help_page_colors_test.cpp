// The help page takes the theme's colours in a style element after its own; nothing unchecked
// reaches the style.
#include <gtest/gtest.h>

#include "shell/help_page_colors.h"

namespace tarnwick::shell {
namespace {

// The fields are the dark flag, background, text and link colour. Colours are six hex digits
// without "#", which the style adds.
const HelpPageColors kDark{true, "1e1e1e", "f0f0f0", "78aeed"};
constexpr std::string_view kStyle =
    "<style>:root { color-scheme: dark; } html, body { background: #1e1e1e; color: #f0f0f0; } a { color: #78aeed; }</style>";

TEST(HelpPageColors, TheStyleFollowsThePagesOwnBeforeItsHeadEnds) {
  struct Case {
    const char* name;
    std::string_view page;
    std::string expected;
  };
  // Placed just before the closing head tag, the style comes after the page's own and wins at
  // equal specificity. The tag is found in either case; without a complete one the style goes in
  // front of the page.
  const Case cases[] = {
      {"a page", "<html><head><style>body{color:#222}</style></head><body>x</body></html>",
       "<html><head><style>body{color:#222}</style>" + std::string(kStyle) + "</head><body>x</body></html>"},
      {"capitals", "<HEAD></HEAD>x", "<HEAD>" + std::string(kStyle) + "</HEAD>x"},
      {"no head", "<p>x</p></p>", std::string(kStyle) + "<p>x</p></p>"},
      {"an unclosed end", "<p>x</hea", std::string(kStyle) + "<p>x</hea"},
  };
  for (const Case& c : cases) EXPECT_EQ(withHelpPageColors(c.page, kDark), c.expected) << c.name;
  HelpPageColors light{false, "ffffff", "1f1f22", "1c71d8"};
  EXPECT_NE(withHelpPageColors("<head></head>", light).find("color-scheme: light"), std::string::npos);
}

TEST(HelpPageColors, AColourThatIsNoColourLeavesThePageAlone) {
  // Covers a wrong length, text that would close the style element, and six characters that are
  // not all hex digits.
  for (const char* bad : {"", "fff", "1e1e1e;}</style><script>", "#1e1e1", "gggggg"}) {
    // Only the link colour is spoiled, so one bad value is enough to drop the whole style.
    HelpPageColors colors = kDark;
    colors.link = bad;
    EXPECT_EQ(withHelpPageColors("<head></head>", colors), "<head></head>") << bad;
  }
}

}  // namespace
}  // namespace tarnwick::shell
