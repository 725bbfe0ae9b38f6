#include "dict/dictionary_entry.h"
#include "dict/html_text.h"

namespace tarnwick::dict {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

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
