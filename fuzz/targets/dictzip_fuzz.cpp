// dictzip random access: the header's chunk table, then ranges read from the start, the middle
// and past the end, each twice (the second read comes from the chunk cache). Also the data store
// over the same bytes as a .dict.dz file.
#include "fuzz_support.h"
#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::contained<codec::DictZipException, codec::GzipException>([&] {
    auto zip = codec::DictZip::open(codec::Bytes(data, data + size));
    if (!zip) return;
    const std::int64_t total = zip->uncompressedSize();
    const std::int64_t ranges[][2] = {{0, 16}, {total / 2, 300}, {total - 5, 5}, {total - 1, 10}, {0, total}, {-1, 4}};
    for (const auto& range : ranges) {
      for (int i = 0; i < 2; ++i) {
        fuzz::contained<codec::DictZipException, codec::GzipException>(
            [&] { (void)zip->read(range[0], range[1], 8u << 20); });
      }
    }
  });
  const auto path = fuzz::writeFile("dictzip/sample.dict.dz", fuzz::asInput(data, size));
  fuzz::contained<codec::DictZipException, codec::GzipException>([&] {
    auto store = codec::DictDataStore::openDictBase(path.parent_path() / "sample");
    if (!store) return;
    (void)store->bytes(0, 64);
    (void)store->bytes(1000, 1 << 16);
  });
  return 0;
}
