/*
 * Gives the unformatted text of an entry's markup, with one lambda for each alternative `body_`
 * can hold.
 */
#include "dict/dictionary_entry.h"

#include "base/overloaded.h"
#include "dict/html_text.h"

namespace tarnwick::dict {
namespace {

using base::Overloaded;

}  // namespace

std::string EntryMarkup::plainText() const {
  return std::visit(
      Overloaded{
          [](const RawText& b) { return b.text; },
          [](const Html& b) { return HtmlText::plainText(b.html); },
          [](const Structured& b) {
            // Every run's text joined by one space; empty runs keep their separator.
            std::string out;
            bool first = true;
            for (const DSLParagraph& paragraph : b.paragraphs) {
              for (const DSLRun& run : paragraph.runs) {
                // The separator hangs on `first`, not on `out` being empty, so runs "" and "a"
                // give " a". A paragraph's end gets the same space, not a line break.
                if (!first) out.push_back(' ');
                out.append(run.text);
                first = false;
              }
            }
            return out;
          },
          [](const Unavailable&) { return std::string(); },
      },
      body_);
}

}  // namespace tarnwick::dict
