// The Babylon reader: a .bgl file opened, looked up, completed and enumerated.
#include "fuzz_support.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/babylon/babylon_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.bgl", fuzz::asInput(data, size));
  fuzz::contained<babylon::BabylonError>(
      [&] { fuzz::exercise(*fuzz::openReader<babylon::BabylonDictionary>(path)); });
  return 0;
}
