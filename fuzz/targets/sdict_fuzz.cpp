// The Sdict reader: a .dct file opened, its articles read and decompressed on look-up.
#include "fuzz_support.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/sdict/sdict_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.dct", fuzz::asInput(data, size));
  fuzz::contained<sdict::SdictError>([&] { fuzz::exercise(*fuzz::openReader<sdict::SdictDictionary>(path)); });
  return 0;
}
