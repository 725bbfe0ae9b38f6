// The Apple bundle reader: the input holds Body.data and KeyText.data joined by fuzz::kSplit;
// Info.plist is fixed (the test-side writer's, compressed heaps with a keyword index).
#include "fuzz_support.h"
#include "apple_info_plist.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/apple/apple_dictionary_error.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::asInput(data, size), 2);
  static const std::filesystem::path bundle = [] {
    const auto plist = fuzz::writeFile("Sample.dictionary/Contents/Info.plist", fuzz::kAppleInfoPlist);
    return plist.parent_path().parent_path();
  }();
  fuzz::writeFile("Sample.dictionary/Contents/Resources/Body.data", parts[0]);
  fuzz::writeFile("Sample.dictionary/Contents/Resources/KeyText.data", parts[1]);
  fuzz::contained<apple::AppleDictionaryError>(
      [&] { fuzz::exercise(*fuzz::openReader<apple::AppleDictionary>(bundle)); });
  return 0;
}
