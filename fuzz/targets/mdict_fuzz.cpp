// The MDict reader: the same bytes as an article file (.mdx) and as a resource file (.mdd).
#include "fuzz_support.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/mdict/mdict_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::asInput(data, size);
  for (const char* name : {"sample.mdx", "sample.mdd"}) {
    const auto path = fuzz::writeFile(name, input);
    fuzz::contained<mdict::MDictError>([&] { fuzz::exercise(*fuzz::openReader<mdict::MDictDictionary>(path)); });
  }
  return 0;
}
