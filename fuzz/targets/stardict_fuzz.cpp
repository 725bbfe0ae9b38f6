// The StarDict reader: the input holds .ifo, .idx and .dict joined by fuzz::kSplit.
#include "fuzz_support.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/stardict/stardict_error.h"

using namespace tarnwick;

// The input must split into three parts, one for each file written below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::asInput(data, size), 3);
  std::error_code ignored;
  // Empties the folder so that files left by an earlier input are not read with this one. The
  // error_code overload keeps a failed removal from throwing here, outside contained.
  std::filesystem::remove_all(fuzz::scratchFolder() / "stardict", ignored);
  const auto ifo = fuzz::writeFile("stardict/sample.ifo", parts[0]);
  fuzz::writeFile("stardict/sample.idx", parts[1]);
  fuzz::writeFile("stardict/sample.dict", parts[2]);
  fuzz::contained<stardict::StarDictError>(
      [&] { fuzz::exercise(*fuzz::openReader<stardict::StarDictDictionary>(ifo)); });
  return 0;
}
