// xz streams (and raw LZMA data through the same entry points): whole and as a prefix.
#include "fuzz_support.h"
#include "codec/xz.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView input(data, size);
  fuzz::contained<>([&] {
    (void)codec::Lzma::decompress(input, 64u << 20);
    (void)codec::Lzma::decompressPrefix(input, 100, 64u << 20);
  });
  return 0;
}
