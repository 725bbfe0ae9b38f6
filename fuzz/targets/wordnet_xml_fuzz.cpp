// The WordNet reader on a .xml file (the reader chooses its parser by the file name). Its
// documented errors: WordNetException, the codec errors, file errors and JSON errors.
#include <system_error>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "codec/gzip.h"
#include "codec/zip_archive.h"
#include "formats/wordnet/wordnet_content.h"
#include "formats/wordnet/wordnet_dictionary.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::writeFile("wordnet.xml", fuzz::asInput(data, size));
  fuzz::contained<wordnet::WordNetException, codec::GzipException, codec::ZipException, nlohmann::json::exception,
                  std::system_error>([&] { fuzz::exercise(*fuzz::openReader<wordnet::WordNetDictionary>(path)); });
  return 0;
}
