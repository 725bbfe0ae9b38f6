// The dictd reader: the input holds .index and .dict joined by fuzz::kSplit.
#include "fuzz_support.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dictd/dictd_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::asInput(data, size), 2);
  const auto index = fuzz::writeFile("dictd/sample.index", parts[0]);
  fuzz::writeFile("dictd/sample.dict", parts[1]);
  fuzz::contained<dictd::DictdError>([&] { fuzz::exercise(*fuzz::openReader<dictd::DictdDictionary>(index)); });
  return 0;
}
