#include "formats/dictd/dictd_article.h"

#include "text/percent.h"

namespace tarnwick::dictd::DictdArticle {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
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
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 32);
  out += "<pre class=\"dictd_article\">";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '\\') {
      const std::size_t close = text.find(c == '{' ? '}' : '\\', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view inner = text.substr(i + 1, close - i - 1);
        if (c == '{') {
          out += "<a href=\"bword:";
          out += text::percentEncodePath(inner);
          out += "\">";
          appendEscaped(out, inner);
          out += "</a>";
        } else {
          out += "<span class=\"dictd_phonetic\">";
          appendEscaped(out, inner);
          out += "</span>";
        }
        i = close + 1;
        continue;
      }
    }
    appendEscaped(out, text.substr(i, 1));
    ++i;
  }
  out += "</pre>";
  return out;
}

}  // namespace tarnwick::dictd::DictdArticle
