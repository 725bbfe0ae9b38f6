// Zstandard frames: our header checks, then libzstd, whole and as a prefix.
#include "fuzz_support.h"
#include "codec/zstd.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView input(data, size);
  fuzz::contained<>([&] {
    (void)codec::Zstd::hasMagic(input);
    (void)codec::Zstd::decompress(input, 64u << 20);
    (void)codec::Zstd::decompressPrefix(input, 100, 64u << 20);
  });
  return 0;
}
