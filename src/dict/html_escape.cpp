#include "dict/html_escape.h"

namespace tarnwick::dict {
namespace {

void appendEscaped(std::string& out, std::string_view text, bool quotes, bool apostrophes = false) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (quotes) {
          out += "&quot;";
        } else {
          out.push_back(c);
        }
        break;
      case '\'':
        if (apostrophes) {
          out += "&#39;";
        } else {
          out.push_back(c);
        }
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

void appendEscapedHtml(std::string& out, std::string_view text) { appendEscaped(out, text, false); }

void appendEscapedHtmlAttribute(std::string& out, std::string_view text) { appendEscaped(out, text, true); }

void appendEscapedHtmlQuotes(std::string& out, std::string_view text) { appendEscaped(out, text, true, true); }

}  // namespace tarnwick::dict
