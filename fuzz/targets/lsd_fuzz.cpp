// The LSD reader: an .lsd file opened, its articles decoded on look-up and for the body index.
#include "fuzz_support.h"
#include "formats/lsd/lsd_dictionary.h"
#include "formats/lsd/lsd_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.lsd", fuzz::asInput(data, size));
  fuzz::contained<lsd::LSDError>([&] { fuzz::exercise(*fuzz::openReader<lsd::LSDDictionary>(path)); });
  return 0;
}
