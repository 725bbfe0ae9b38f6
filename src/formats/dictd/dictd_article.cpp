#include "formats/dictd/dictd_article.h"

#include "dict/html_escape.h"

#include "text/percent.h"

namespace tarnwick::dictd::DictdArticle {

namespace {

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
          dict::appendEscapedHtml(out, inner);
          out += "</a>";
        } else {
          out += "<span class=\"dictd_phonetic\">";
          dict::appendEscapedHtml(out, inner);
          out += "</span>";
        }
        i = close + 1;
        continue;
      }
    }
    dict::appendEscapedHtml(out, text.substr(i, 1));
    ++i;
  }
  out += "</pre>";
  return out;
}

}  // namespace tarnwick::dictd::DictdArticle
