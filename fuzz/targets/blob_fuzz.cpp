// The stored-body blob: decoded, and what decodes must encode and decode back to itself.
#include "fuzz_support.h"
#include "codec/blob.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView input(data, size);
  fuzz::contained<>([&] {
    const auto body = codec::Deflate::decompress(input, 64u << 20);
    if (!body) return;
    const auto again = codec::Deflate::compress(codec::view(*body), 64u << 20);
    if (!again) fuzz::finding("blob", "a decoded body does not encode");
    const auto back = codec::Deflate::decompress(codec::view(*again), 64u << 20);
    if (!back || *back != *body) fuzz::finding("blob", "a body does not survive encoding and decoding");
  });
  return 0;
}
