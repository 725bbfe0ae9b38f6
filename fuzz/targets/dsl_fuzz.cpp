// The DSL reader: a .dsl file (UTF-16 or UTF-8, any header) opened, indexed and looked up.
#include "fuzz_support.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/dsl/dsl_error.h"
#include "formats/dsl/indexed_dsl_dictionary.h"

using namespace tarnwick;

namespace {
// IndexedDSLDictionary::open(path) where it exists, else the file opened, then indexed.
template <typename Indexed = dsl::IndexedDSLDictionary>
std::shared_ptr<const Indexed> openDsl(const std::filesystem::path& path) {
  if constexpr (requires { Indexed::open(path); }) {
    return Indexed::open(path);
  } else {
    return std::make_shared<const Indexed>(dsl::DSLDictionary(path));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.dsl", fuzz::asInput(data, size));
  fuzz::contained<dsl::DSLError>([&] { fuzz::exercise(*openDsl(path)); });
  return 0;
}
