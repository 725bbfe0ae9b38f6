// The linen tile: drawn by code, the same every time, a light woven texture (not a flat colour),
// and seamless when repeated because each half mirrors the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "article/linen_texture.h"

namespace tarnwick::article {
namespace {

bool samePixel(const RgbaImage& image, int x1, int y1, int x2, int y2) {
  return std::equal(image.at(x1, y1), image.at(x1, y1) + 4, image.at(x2, y2));
}

TEST(LinenTexture, TheTileIsALightOpaqueWeaveMadeTheSameEachTime) {
  const RgbaImage tile = linenTile();
  ASSERT_EQ(tile.width, kLinenTileSize);
  ASSERT_EQ(tile.height, kLinenTileSize);
  EXPECT_EQ(tile.pixels, linenTile().pixels) << "the same seed, the same pixels";
  double sum = 0;
  double squares = 0;
  int darkest = 255;
  for (int y = 0; y < tile.height; ++y) {
    for (int x = 0; x < tile.width; ++x) {
      const std::uint8_t* p = tile.at(x, y);
      ASSERT_EQ(p[3], 255) << "opaque";
      ASSERT_TRUE(p[0] >= p[1] && p[1] >= p[2]) << "warm: red, green, blue in that order";
      darkest = std::min<int>(darkest, p[1]);
      sum += p[1];
      squares += p[1] * p[1];
    }
  }
  const double n = static_cast<double>(tile.width) * tile.height;
  const double mean = sum / n;
  const double deviation = std::sqrt(squares / n - mean * mean);
  EXPECT_GT(mean, 215) << "paper, not cloth";
  EXPECT_GT(darkest, 180);
  EXPECT_GT(deviation, 2.0) << "threads and grain, not a flat colour";
  EXPECT_LT(deviation, 12.0) << "faint enough to read text over";
  // Another seed weaves another cloth.
  EXPECT_NE(wovenLinen(64, 1).pixels, wovenLinen(64, 2).pixels);
}

// Repeated tiles meet without a seam: each quadrant mirrors its neighbours, so the left edge is
// the right edge and the top edge the bottom edge.
TEST(LinenTexture, QuadrantsMirrorSoTheTileRepeatsWithoutASeam) {
  const RgbaImage tile = linenTile();
  ASSERT_EQ(tile.width, kLinenTileSize);
  const int last = kLinenTileSize - 1;
  for (int y = 0; y < tile.height; ++y) {
    for (int x = 0; x < tile.width; ++x) {
      ASSERT_TRUE(samePixel(tile, x, y, last - x, y)) << x << "," << y;
      ASSERT_TRUE(samePixel(tile, x, y, x, last - y)) << x << "," << y;
    }
  }
  // The source is its top-left quadrant, unchanged.
  const RgbaImage source = wovenLinen(16, 7);
  const RgbaImage doubled = mirroredTile(source);
  ASSERT_EQ(doubled.width, 32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_TRUE(std::equal(source.at(x, y), source.at(x, y) + 4, doubled.at(x, y)));
  }
}

TEST(LinenTexture, NoPictureFromATinyOrNonSquareSource) {
  EXPECT_TRUE(wovenLinen(4, 1).pixels.empty());
  EXPECT_TRUE(mirroredTile(RgbaImage{}).pixels.empty());
  RgbaImage wide;
  wide.width = 4;
  wide.height = 2;
  wide.pixels.assign(4 * 2 * 4, 0);
  EXPECT_TRUE(mirroredTile(wide).pixels.empty());
}

}  // namespace
}  // namespace tarnwick::article
