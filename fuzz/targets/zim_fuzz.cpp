// The ZIM reader: a .zim archive opened, looked up, completed, and asked for resources.
#include "fuzz_support.h"
#include "formats/zim/zim_dictionary.h"
#include "formats/zim/zim_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.zim", fuzz::asInput(data, size));
  fuzz::contained<zim::ZimError>([&] { fuzz::exercise(*fuzz::openReader<zim::ZimDictionary>(path)); });
  return 0;
}
