// The TEI reader: a .tei file cut into entries, converted to HTML on look-up and enumerated.
#include "fuzz_support.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/tei/tei_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.tei", fuzz::asInput(data, size));
  fuzz::contained<tei::TeiError>([&] { fuzz::exercise(*fuzz::openReader<tei::TeiDictionary>(path)); });
  return 0;
}
