/*
 * Draws the paper texture from a seeded random stream instead of loading a picture. linenTile runs
 * the two steps in order: wovenLinen paints a square of crossing threads, then mirroredTile
 * doubles it so that opposite edges match. One Random is passed by reference through the whole
 * drawing, so the pixels depend on the order of the draws as well as on the seed.
 */
#include "article/linen_texture.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::article {
namespace {

constexpr std::uint64_t kReaderSeed = 0x6c696e656e2d3031;  // "linen-01"
constexpr int kSourceSize = kLinenTileSize / 2;
constexpr int kThread = 3;      // pixels across one thread
constexpr int kSlubSpan = 28;   // pixels between two knots of a thread's thickness

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Uniform in [-1, 1].
  double next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly; divided by 2^52 they span 0 to just under 2, and the
    // subtraction shifts that to -1 up to just under 1.
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
  }

 private:
  std::uint64_t state_;
};

double smooth(double t) { return t * t * (3 - 2 * t); }

// One line of smooth noise in [-1, 1]: random knots every kSlubSpan pixels, eased between.
std::vector<double> slubs(int length, Random& random) {
  // The last pixel still reads the knot after its own: 512 pixels take 20 knots, and pixel 511
  // blends knots 18 and 19.
  std::vector<double> knots(static_cast<std::size_t>(length / kSlubSpan + 2));
  for (double& k : knots) k = random.next();
  std::vector<double> line(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const int k = i / kSlubSpan;
    const double t = smooth(static_cast<double>(i % kSlubSpan) / kSlubSpan);
    line[static_cast<std::size_t>(i)] = knots[static_cast<std::size_t>(k)] * (1 - t) + knots[static_cast<std::size_t>(k) + 1] * t;
  }
  return line;
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255), 0l, 255l)); }

}  // namespace

RgbaImage wovenLinen(int size, std::uint64_t seed) {
  RgbaImage out;
  if (size < 8) return out;
  Random random(seed);
  // Rounded up so that a cut-off last thread has its values too: 512 pixels take 171 threads, the
  // last one two pixels wide.
  const int threads = (size + kThread - 1) / kThread;
  // Each thread's own tone, and its thickness along its length.
  std::vector<double> warpTone(static_cast<std::size_t>(threads));
  std::vector<double> weftTone(static_cast<std::size_t>(threads));
  for (double& t : warpTone) t = random.next();
  for (double& t : weftTone) t = random.next();
  std::vector<std::vector<double>> warpSlubs;
  std::vector<std::vector<double>> weftSlubs;
  for (int i = 0; i < threads; ++i) warpSlubs.push_back(slubs(size, random));
  for (int i = 0; i < threads; ++i) weftSlubs.push_back(slubs(size, random));

  out.width = out.height = size;
  out.pixels.resize(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    const int weft = y / kThread;
    for (int x = 0; x < size; ++x) {
      const int warp = x / kThread;
      const double warpValue = 0.6 * warpTone[static_cast<std::size_t>(warp)] +
                               0.4 * warpSlubs[static_cast<std::size_t>(warp)][static_cast<std::size_t>(y)];
      const double weftValue = 0.6 * weftTone[static_cast<std::size_t>(weft)] +
                               0.4 * weftSlubs[static_cast<std::size_t>(weft)][static_cast<std::size_t>(x)];
      // Plain weave: warp and weft take turns on top, one thread at a time.
      const bool warpOnTop = ((warp + weft) & 1) == 0;
      const double top = warpOnTop ? warpValue : weftValue;
      // The thread on top is rounded: its edge pixels lie lower and darker.
      const int across = warpOnTop ? x % kThread : y % kThread;
      // Of the three pixels across a thread, 0 and 2 are its edges and 1 its middle, so this test
      // fits only a kThread of 3.
      const double edge = across == 1 ? 0.0 : 1.0;
      const double grain = random.next();
      // The tones and slubs are weighted to stay within [-1, 1], which keeps the lightness between
      // 0.837 and 0.991, short of both ends of the clamp in channel.
      const double lightness = 0.925 + 0.03 * top + 0.012 * (warpValue + weftValue) - 0.022 * edge + 0.012 * grain;
      std::uint8_t* pixel = out.at(x, y);
      pixel[0] = channel(lightness);
      pixel[1] = channel(lightness * 0.985);
      pixel[2] = channel(lightness * 0.945);
      pixel[3] = 255;
    }
  }
  return out;
}

RgbaImage mirroredTile(const RgbaImage& source) {
  RgbaImage out;
  if (source.width <= 0 || source.width != source.height) return out;
  const int n = source.width;
  out.width = out.height = 2 * n;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    // The edge row is repeated, not skipped: with n = 512, row 512 reads source row 511, and row
    // 1023 reads row 0, which meets row 0 of the next tile.
    const int sy = y < n ? y : 2 * n - 1 - y;
    for (int x = 0; x < out.width; ++x) {
      const int sx = x < n ? x : 2 * n - 1 - x;
      std::copy_n(source.at(sx, sy), 4, out.at(x, y));
    }
  }
  return out;
}

RgbaImage linenTile() { return mirroredTile(wovenLinen(kSourceSize, kReaderSeed)); }

}  // namespace tarnwick::article
