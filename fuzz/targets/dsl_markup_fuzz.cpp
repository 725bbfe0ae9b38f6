// The DSL markup parser: an article body to styled paragraphs, and each line alone.
#include "fuzz_support.h"
#include "dict/dsl_markup_parser.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::asInput(data, size);
  fuzz::contained<>([&] {
    (void)dict::DSLMarkupParser::parse(input);
    std::size_t start = 0;
    for (int lines = 0; start <= input.size() && lines < 64; ++lines) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      (void)dict::DSLMarkupParser::parseLine(input.substr(start, end - start));
      start = end + 1;
    }
  });
  return 0;
}
