// The linen paper texture behind articles, the history list and the setup window: drawn by
// code, never read from a file. A square source of woven threads — warp and weft crossing over
// and under each other, each thread with its own tone and thicker slubs along it, over a fine
// grain — is made from a fixed seed, and the tile is that source four times, each half
// mirroring the other, so that its left edge matches its right edge and its top edge its bottom
// edge: repeated tiles show no seams.
//
// Pure functions; callable from any thread. The same seed always gives the same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick::article {

// The tile's side in pixels, shown at one pixel per point (CSS pixel in pages).
inline constexpr int kLinenTileSize = 1024;

// An opaque picture: 8-bit red, green, blue and alpha per pixel, rows from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4

  const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// A `size` × `size` woven source (size at least 8; smaller gives an empty picture).
RgbaImage wovenLinen(int size, std::uint64_t seed);

// A square source doubled: itself in the top-left quadrant, mirrored left to right beside it,
// top to bottom below it, both ways in the opposite corner. Not square: an empty picture.
RgbaImage mirroredTile(const RgbaImage& source);

// The tile: mirroredTile of the 512-pixel source of the reader's seed, 1024 × 1024.
RgbaImage linenTile();

}  // namespace tarnwick::article
