// HTML to plain text, and the property that its output is already plain: no run of
// spaces, no space at either end, at most three bytes for each byte read.
#include "fuzz_support.h"
#include "dict/html_text.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::asInput(data, size);
  fuzz::contained<>([&] {
    const std::string text = dict::HtmlText::plainText(input);
    // Each byte gives at most three (an invalid byte becomes U+FFFD); entities only shrink.
    if (text.size() > 3 * input.size()) fuzz::finding("html_text", "the plain text outgrew its input");
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) fuzz::finding("html_text", "untrimmed text");
    if (text.find("  ") != std::string::npos) fuzz::finding("html_text", "a run of spaces survived");
  });
  return 0;
}
