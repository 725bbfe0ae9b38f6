#include "dict/html_escape.h"

namespace tarnwick::dict {
namespace {

void appendEscaped(std::string& out, std::string_view text, bool quotes) {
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
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

void appendEscapedHtml(std::string& out, std::string_view text) { appendEscaped(out, text, false); }

void appendEscapedHtmlAttribute(std::string& out, std::string_view text) { appendEscaped(out, text, true); }

}  // namespace tarnwick::dict
