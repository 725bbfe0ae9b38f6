// StarDict's Pango markup to HTML, and the property that only our own markup comes out: every tag
// is one of the elements the converter writes (spans only with a style of letters, digits, '#',
// '-', ' ', ':' and ';'), each opened element is closed, no '>' stands outside a tag, and the
// output is at most five bytes per byte read plus the elements open at the end.
#include "fuzz_support.h"
#include "formats/stardict/pango_markup.h"

using namespace tarnwick;

namespace {

constexpr std::string_view kElements[] = {"b", "i", "u", "s", "sub", "sup", "small", "span"};

bool styleCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '-' || c == ' ' || c == ':' || c == ';';
}

void check(std::string_view html, std::size_t inputSize) {
  if (html.size() > 5 * inputSize + 43 * stardict::PangoMarkup::kMaxDepth) {
    fuzz::finding("pango_markup", "the HTML outgrew its input");
  }
  std::vector<std::string_view> open;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '>') fuzz::finding("pango_markup", "a '>' outside a tag");
    if (html[i] != '<') continue;
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) fuzz::finding("pango_markup", "an unclosed tag");
    std::string_view tag = html.substr(i + 1, end - i - 1);
    i = end;
    if (tag == "br") continue;
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    std::string_view name = tag.substr(0, tag.find(' '));
    if (std::find(std::begin(kElements), std::end(kElements), name) == std::end(kElements)) {
      fuzz::finding("pango_markup", "an element of its own");
    }
    if (closing) {
      if (open.empty() || open.back() != name || tag != name) fuzz::finding("pango_markup", "an unbalanced end tag");
      open.pop_back();
      continue;
    }
    const std::string_view attributes = tag.substr(name.size());
    if (!attributes.empty()) {
      constexpr std::string_view kStyle = " style=\"";
      if (name != "span" || !attributes.starts_with(kStyle) || !attributes.ends_with('"') ||
          !std::all_of(attributes.begin() + kStyle.size(), attributes.end() - 1, styleCharacter)) {
        fuzz::finding("pango_markup", "an attribute of its own");
      }
    }
    open.push_back(name);
  }
  if (!open.empty()) fuzz::finding("pango_markup", "an element left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::asInput(data, size);
  fuzz::contained<>([&] { check(stardict::PangoMarkup::toHtml(input), input.size()); });
  return 0;
}
