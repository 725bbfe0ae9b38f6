#include "dict/html_text.h"

#include <array>
#include <utility>

#include "text/regex.h"
#include "text/unicode.h"

namespace tarnwick::dict::HtmlText {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string plainText(std::string_view html) {
  // 1. Drop tags; each '>' leaves a space (a lone '>' in text too).
  std::string out;
  out.reserve(html.size());
  bool inTag = false;
  for (std::string_view ch : text::graphemes(html)) {
    if (ch == "<") {
      inTag = true;
    } else if (ch == ">") {
      out.push_back(' ');
      inTag = false;
    } else if (!inTag) {
      out.append(ch);
    }
  }

  // 2. The seven entities. "&amp;" goes first: dictionaries that escape twice ("&amp;lt;")
  // then read as the character they meant, where decoding it last would leave "&lt;" for
  // step 3 to blank out.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
      {"&amp;", "&"},
      {"&nbsp;", " "},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
  }};
  for (const auto& [entity, replacement] : kEntities) replaceAll(out, entity, replacement);

  // 3. and 4. Other entities become a space; white space collapses.
  static const text::Regex kOtherEntity("&[#a-zA-Z0-9]+;");
  static const text::Regex kWhiteSpace("\\s+");
  out = kOtherEntity.replaceAll(out, " ");
  out = kWhiteSpace.replaceAll(out, " ");

  // 5. Trim.
  return std::string(text::trim(out));
}

}  // namespace tarnwick::dict::HtmlText
