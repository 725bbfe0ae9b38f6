// Escaping text for HTML. Pure; thread-safe.
// - appendEscapedHtml: element text — & < > become entities.
// - appendEscapedHtmlAttribute: also ", so the result is safe inside a double-quoted attribute
//   value (and still fine as element text).
// - appendEscapedHtmlQuotes: also ' (as &#39;), safe inside either kind of quoted attribute.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dict {

void appendEscapedHtml(std::string& out, std::string_view text);
void appendEscapedHtmlAttribute(std::string& out, std::string_view text);
void appendEscapedHtmlQuotes(std::string& out, std::string_view text);

inline std::string escapedHtmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedHtmlAttribute(out, text);
  return out;
}

}  // namespace tarnwick::dict
