/*
 * Splices a small style element with the theme's colours into a help page's HTML. All three colour
 * strings are checked before anything is built, then the closing head tag is searched for and the
 * page is copied around the new element. No state outlives a call.
 */
#include "shell/help_page_colors.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::shell {
namespace {

bool isHexColor(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Where "</head>" starts, in any letter case; npos when there is none.
std::size_t headEnd(std::string_view html) {
  // Must stay lower case: only the page's letters are lowered before the comparison.
  constexpr std::string_view kClose = "</head>";
  for (std::size_t at = html.find("</"); at != std::string_view::npos; at = html.find("</", at + 2)) {
    const std::string_view candidate = html.substr(at, kClose.size());
    // Near the page's end substr returns fewer characters. Without the size test a page ending in
    // "</he" would match, because std::equal compares only as many characters as the candidate
    // has.
    if (candidate.size() == kClose.size() &&
        std::equal(candidate.begin(), candidate.end(), kClose.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string withHelpPageColors(std::string_view html, const HelpPageColors& colors) {
  if (!isHexColor(colors.background) || !isHexColor(colors.text) || !isHexColor(colors.link)) return std::string(html);
  const std::string style = "<style>:root { color-scheme: " + std::string(colors.dark ? "dark" : "light") +
                            "; } html, body { background: #" + colors.background + "; color: #" + colors.text +
                            "; } a { color: #" + colors.link + "; }</style>";
  const std::size_t at = headEnd(html);
  std::string out;
  out.reserve(html.size() + style.size());
  if (at == std::string_view::npos) return out.append(style).append(html);
  return out.append(html.substr(0, at)).append(style).append(html.substr(at));
}

}  // namespace tarnwick::shell
