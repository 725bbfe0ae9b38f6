/*
 * Appends text to a string with HTML's special characters replaced, through one shared loop whose
 * flags choose which quote characters are replaced too.
 */
#include "dict/html_escape.h"

namespace tarnwick::dict {
namespace {

void appendEscaped(std::string& out, std::string_view text, bool quotes, bool apostrophes = false) {
  for (char c : text) {
    if (c == '&') {
      // Input is read once and output never rescanned, so this ampersand isn't escaped again;
      // existing entities are, "&lt;" becoming "&amp;lt;".
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && quotes) {
      out += "&quot;";
    } else if (c == '\'' && apostrophes) {
      out += "&#39;";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

void appendEscapedHtml(std::string& out, std::string_view text) { appendEscaped(out, text, false); }

void appendEscapedHtmlAttribute(std::string& out, std::string_view text) { appendEscaped(out, text, true); }

void appendEscapedHtmlQuotes(std::string& out, std::string_view text) { appendEscaped(out, text, true, true); }

}  // namespace tarnwick::dict
