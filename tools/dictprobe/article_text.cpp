/*
 * Turns an article body into text, trying the structured form, then the unavailable one, then
 * plain text.
 */
#include "article_text.h"

#include <algorithm>

namespace tarnwick::tools {

std::string readableText(const dict::EntryMarkup& markup) {
  if (const auto* s = std::get_if<dict::EntryMarkup::Structured>(&markup.body())) {
    std::string out;
    for (const dict::DSLParagraph& p : s->paragraphs) {
      // Levels are held between 0 and 12, two spaces each: 20 gives 24 spaces, -1 none.
      out.append(static_cast<std::size_t>(std::clamp(p.indent, 0, 12)) * 2, ' ');
      for (const dict::DSLRun& run : p.runs) out += run.text;
      out += '\n';
    }
    return out;
  }
  if (const auto* u = std::get_if<dict::EntryMarkup::Unavailable>(&markup.body())) {
    return "(unavailable: " + u->reason + ")\n";
  }
  return markup.plainText() + "\n";
}

}  // namespace tarnwick::tools
