/*
 * Joins the entries in one pass, in the order given, copying HTML bodies through and escaping the
 * text of others; the pointers are borrowed for the call.
 */
#include "article/collapsed_html.h"

#include "dict/html_escape.h"

namespace tarnwick::article {

std::string collapsedEntriesHtml(const std::vector<const dict::DictionaryEntry*>& entries) {
  std::string out;
  bool first = true;
  for (const dict::DictionaryEntry* entry : entries) {
    if (entry == nullptr) continue;
    if (!first) out += kEntrySeparatorHtml;
    // Cleared after the null check, so a skipped null entry leaves no stray separator.
    first = false;
    const auto& body = entry->markup.body();
    if (const auto* html = std::get_if<dict::EntryMarkup::Html>(&body)) {
      out += html->html;
      continue;
    }
    const auto* unavailable = std::get_if<dict::EntryMarkup::Unavailable>(&body);
    out += "<pre class=\"tarnwick-entry-text\">";
    dict::appendEscapedHtml(out, unavailable ? unavailable->reason : entry->markup.plainText());
    out += "</pre>";
  }
  return out;
}

}  // namespace tarnwick::article
