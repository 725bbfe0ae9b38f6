/*
 * Flattens an article's markup into text, ending each paragraph, reason or plain text with a
 * newline.
 */
#include "dict/readable_text.h"

#include <algorithm>

namespace tarnwick::dict {

std::string readableText(const EntryMarkup& markup) {
  if (const auto* s = std::get_if<EntryMarkup::Structured>(&markup.body())) {
    std::string out;
    for (const DSLParagraph& p : s->paragraphs) {
      // Clamping keeps a negative indent from becoming a huge unsigned count; level 3 gives 6
      // spaces, level 20 gives 24.
      out.append(static_cast<std::size_t>(std::clamp(p.indent, 0, 12)) * 2, ' ');
      for (const DSLRun& run : p.runs) out += run.text;
      out += '\n';
    }
    return out;
  }
  if (const auto* u = std::get_if<EntryMarkup::Unavailable>(&markup.body())) {
    return "(unavailable: " + u->reason + ")\n";
  }
  return markup.plainText() + "\n";
}

}  // namespace tarnwick::dict
