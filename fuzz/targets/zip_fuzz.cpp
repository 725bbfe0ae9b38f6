// The ZIP reader: the central directory, then every member by its name, upper-cased and with a
// leading slash (the tolerant look-ups).
#include <algorithm>
#include <cctype>

#include "fuzz_support.h"
#include "codec/data_store.h"
#include "codec/zip_archive.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::contained<codec::ZipException>([&] {
    auto source = std::make_shared<const codec::MemoryByteSource>(codec::Bytes(data, data + size));
    const codec::ZipArchive archive(source, "sample.zip", 8u << 20);
    const auto names = archive.filenames();
    for (std::size_t i = 0; i < names.size() && i < 32; ++i) {
      std::string upper = names[i];
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      for (const std::string& name : {names[i], upper, "/" + names[i]}) {
        (void)archive.entryNamed(name);
        fuzz::contained<codec::ZipException>([&] { (void)archive.bytesForName(name); });
      }
    }
    (void)archive.bytesForName("missing");
  });
  return 0;
}
