// Raw LZMA2 chunks (as ZIM and Slob store them): our chunk walk, then liblzma.
#include "fuzz_support.h"
#include "codec/lzma2.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView input(data, size);
  fuzz::contained<>([&] {
    (void)codec::Lzma2::Decoder(input, 64u << 20).run();
    (void)codec::Lzma2::Decoder(input, 7).run();
  });
  return 0;
}
