// gzip members, raw DEFLATE and zlib streams: whole, bounded by a wanted length, and as a
// prefix; the same input through each entry point.
#include "fuzz_support.h"
#include "codec/gzip.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView input(data, size);
  const std::uint64_t cap = 64ull << 20;
  fuzz::contained<codec::GzipException>([&] {
    (void)codec::Gzip::hasMagic(input);
    if (auto start = codec::Gzip::deflateStartIn(input); start && *start <= size) {
      fuzz::contained<codec::GzipException>([&] { (void)codec::Gzip::inflate(input.subspan(*start), std::nullopt, cap); });
    }
    fuzz::contained<codec::GzipException>([&] { (void)codec::Gzip::decompress(input, std::nullopt, cap); });
    fuzz::contained<codec::GzipException>([&] { (void)codec::Gzip::decompress(input, 100, cap); });
    fuzz::contained<codec::GzipException>([&] { (void)codec::Gzip::inflate(input, std::nullopt, cap); });
    (void)codec::Gzip::inflateZlib(input, cap);
    (void)codec::Gzip::inflateZlibPrefix(input, 17, cap);
    (void)codec::Gzip::inflateChunk(input, 65536);
  });
  return 0;
}
