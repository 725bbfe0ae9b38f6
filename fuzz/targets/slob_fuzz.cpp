// The Slob reader: a .slob file opened, looked up, completed, and asked for resources.
#include "fuzz_support.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/slob/slob_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.slob", fuzz::asInput(data, size));
  fuzz::contained<slob::SlobError>([&] { fuzz::exercise(*fuzz::openReader<slob::SlobDictionary>(path)); });
  return 0;
}
