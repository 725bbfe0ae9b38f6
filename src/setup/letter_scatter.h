// The letter-scatter flight: where one glyph of a page that breaks apart is at a given moment.
// Deterministic (no generator state): a glyph's path depends only on its index and the progress
// (0 at rest, 1 fully scattered), so the effect looks the same on every run, and glyph 0 of a
// title and glyph 0 of a button label leave in the same direction. Index 777 is the button plate.
#pragma once

#include <cstdint>

namespace tarnwick::setup {

struct ScatterFlight {
  double dx = 0;        // points, positive to the right
  double dy = 0;        // points, positive downwards
  double rotation = 0;  // radians, positive clockwise on screen
  double opacity = 1;   // 0 … 1
};

// The unit draw of `index` for `salt`: SplitMix64's output of the index's seed plus the salt,
// the low 24 bits scaled to the closed range [0, 1].
double scatterDraw(std::uint64_t index, std::uint64_t salt);

ScatterFlight scatterFlight(std::uint64_t index, double progress);

// The page's own opacity under the effect: 1 − progress².
double scatterPageOpacity(double progress);

inline constexpr std::uint64_t kScatterPlateIndex = 777;

// The step fold: the height a card's content occupies at `fraction` of its natural `height`
// (a negative or non-number fraction counts as 0; no upper bound), and its opacity (clamped).
double foldHeight(double fraction, double height);
double foldOpacity(double fraction);

}  // namespace tarnwick::setup
