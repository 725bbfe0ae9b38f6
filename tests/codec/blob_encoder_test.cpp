// The reusable blob encoder writes blobs that Deflate::decompress reads back exactly, through
// both of its streams and across resets, and keeps compress's choice of stored or DEFLATE.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/blob.h"
#include "codec/blob_encoder.h"

namespace tarnwick::codec::Deflate {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(BlobEncoder, RoundTripsThroughDecompressAcrossResets) {
  std::mt19937 random(3);
  std::string noise(9000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 100'000) text += "the quick brown fox jumps over the lazy dog, " + std::to_string(text.size());
  const std::vector<std::string> bodies = {"", "a", "short body", text.substr(0, 4096), text.substr(0, 4097), text,
                                           noise, "again a short body after a long one"};
  for (const int level : {1, 6}) {
    BlobEncoder encoder(level);
    for (const std::string& body : bodies) {
      const Bytes input = bytesOf(body);
      const std::optional<Bytes> blob = encoder.encode(view(input));
      ASSERT_TRUE(blob);
      const std::optional<Bytes> back = decompress(view(*blob));
      ASSERT_TRUE(back) << body.size();
      EXPECT_EQ(*back, input);
      // Stored exactly when DEFLATE would not be shorter, as compress decides.
      const bool compressible = body.size() > 100 && body != noise;
      EXPECT_EQ((*blob)[0], compressible ? kMethodDeflate : kMethodStored) << body.size();
    }
  }
}

TEST(BlobEncoder, RefusesBodiesOverTheCap) {
  BlobEncoder encoder;
  const Bytes body(100, 'x');
  EXPECT_FALSE(encoder.encode(view(body), 99));
  EXPECT_TRUE(encoder.encode(view(body), 100));
}

}  // namespace
}  // namespace tarnwick::codec::Deflate
