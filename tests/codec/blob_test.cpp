/*
 * Pins the blob format that Deflate::compress writes and Deflate::decompress reads: a method byte
 * (0 stored, 1 DEFLATE), the body length in four little-endian bytes, then the payload. Exact
 * bytes come first, then malformed blobs, the size cap and slices of a real dictionary. Either
 * call refuses with std::nullopt, so a test that dereferences compress's result directly relies on
 * its body being within the cap.
 */
#include "codec/blob.h"

#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "files.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;
using testutil::concat;

Bytes hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(DeflateBlob, ByteExactEncodings) {
  EXPECT_EQ(Deflate::compress({}), hex({0, 0, 0, 0, 0}));
  EXPECT_EQ(Deflate::compress(bytesOf("a")), hex({0, 1, 0, 0, 0, 'a'}));

  const Bytes repetitive(100'000, 'x');
  const Bytes blob = *Deflate::compress(repetitive);
  // 100,000 is 0x000186A0, so the length bytes after method 1 are A0 86 01 00.
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 5), hex({1, 0xA0, 0x86, 0x01, 0x00}));
  EXPECT_LT(blob.size(), repetitive.size());
  EXPECT_EQ(Deflate::decompress(blob), repetitive);

  // Data that DEFLATE cannot shrink is stored, exactly 5 bytes longer.
  const Bytes noise = testutil::randomBytes(4096);
  const Bytes stored = *Deflate::compress(noise);
  EXPECT_EQ(stored.size(), noise.size() + 5);
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(Deflate::decompress(stored), noise);
}

TEST(DeflateBlob, MalformedBlobsDecodeToNothing) {
  Bytes truncatedStream = concat(hex({1, 0xA0, 0x86, 0x01, 0x00}),
                                 testutil::rawDeflate(testutil::randomBytes(100'000)));
  truncatedStream.resize(truncatedStream.size() / 2);
  // 0xFF sets the final-block bit and the reserved block type 3, which DEFLATE does not allow.
  Bytes corrupt = concat(hex({1, 10, 0, 0, 0}), hex({0xFF, 0xFF, 0xFF, 0xFF}));
  // The stream itself is intact but yields 10 bytes where the header promises 11.
  Bytes shortStream =
      concat(hex({1, 11, 0, 0, 0}), testutil::rawDeflate(bytesOf("0123456789")));

  struct Case {
    const char* what;
    Bytes blob;
  } cases[] = {
      {"empty", {}},
      {"four bytes", hex({0, 0, 0, 0})},
      {"stored, payload one longer", hex({0, 1, 0, 0, 0, 'a', 'b'})},
      {"stored, payload one shorter", hex({0, 2, 0, 0, 0, 'a'})},
      {"method 2", hex({2, 1, 0, 0, 0, 'a'})},
      {"length over the cap", hex({0, 0x01, 0x00, 0x00, 0x10, 'a'})},  // 268,435,457
      {"deflate, empty payload", hex({1, 5, 0, 0, 0})},
      {"deflate, corrupt payload", corrupt},
      {"deflate, truncated payload", truncatedStream},
      {"deflate, inflates short of the length", shortStream},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Deflate::decompress(c.blob), std::nullopt) << c.what;
  }
}

// The declared length decides alone here: 0xDE would select DEFLATE's reserved block type, so the
// payload could not be inflated.
TEST(DeflateBlob, ZeroLengthDeflateIsEmptyWhateverFollows) {
  EXPECT_EQ(Deflate::decompress(hex({1, 0, 0, 0, 0, 0xDE, 0xAD})), Bytes{});
}

TEST(DeflateBlob, CapsAtTheBoundary) {
  const std::uint64_t cap = 200'000;
  const Bytes atCap(cap, 0);
  const Bytes overCap(cap + 1, 0);
  const Bytes blob = *Deflate::compress(atCap, cap);
  EXPECT_EQ(blob[0], Deflate::kMethodDeflate);
  EXPECT_EQ(Deflate::decompress(blob, cap), atCap);
  // The cap limits the decoded body, not the blob: the packed zeros are far shorter than 199,999
  // bytes, yet their 200,000 decoded bytes are refused.
  EXPECT_EQ(Deflate::decompress(blob, cap - 1), std::nullopt);
  // A body that could never be decoded again is refused when encoding.
  EXPECT_EQ(Deflate::compress(overCap, cap), std::nullopt);
}

TEST(DeflateBlob, RealArticlesRoundTrip) {
  testing::TempDir dir;
  const auto text = dir / "wn.txt";
  ASSERT_EQ(testing::runTool({"gzip", "-dc", "/usr/share/dictd/wn.dict.dz"}, std::nullopt, {},
                             text).exitCode,
            0);
  const Bytes all = testing::readBytes(text);
  ASSERT_GT(all.size(), 1'000'000u);
  // Article-sized slices from across the file, short and long.
  for (std::size_t pos = 0, len = 1; pos + len < all.size(); pos += all.size() / 97, len = len * 3 % 9001 + 1) {
    // The lengths run 1, 4, 13, 40 and so on, and the modulo keeps them between 1 and 9001.
    const Bytes body(all.begin() + pos, all.begin() + pos + len);
    const auto blob = Deflate::compress(body);
    ASSERT_TRUE(blob);
    EXPECT_EQ(Deflate::decompress(*blob), body) << "at " << pos << " length " << len;
  }
}

}  // namespace
}  // namespace tarnwick::codec
