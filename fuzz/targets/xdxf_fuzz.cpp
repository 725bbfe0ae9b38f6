// The XDXF reader: an .xdxf file opened, looked up, completed and enumerated for the body index.
#include "fuzz_support.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "formats/xdxf/xdxf_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("sample.xdxf", fuzz::asInput(data, size));
  fuzz::contained<xdxf::XdxfError>([&] { fuzz::exercise(*fuzz::openReader<xdxf::XdxfDictionary>(path)); });
  return 0;
}
