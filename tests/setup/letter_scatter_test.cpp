/*
 * Pins the numbers behind two animations, scattering letters and a folding step, including
 * progress outside 0 to 1 and NaN. The functions are called directly with plain values, so no
 * window or clock is needed.
 */
#include "setup/letter_scatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::setup {
namespace {

TEST(LetterScatter, FlightsFollowTheirDraws) {
  const double draws[] = {0.0061, 0.1955, 0.5007, 0.8885, 0.0059, 0.0071};
  const int salts[] = {3, 7, 11, 17, 23, 29};
  // A draw depends only on the index and the salt, so the same letter takes the same flight each
  // time; changing a salt moves every expected value below.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(scatterDraw(0, salts[i]), draws[i], 1e-4) << salts[i];

  struct Case {
    std::uint64_t index;
    double progress, dx, dy, rotation, opacity;
  };
  const Case cases[] = {
      {0, 0.5, 69.1, 150.2, -2.215, 0.803},
      {0, 1.0, 236.8, 616.6, -4.436, 0.0},
      {kScatterPlateIndex, 1.0, 815.0, 169.1, -3.346, 0.0},
  };
  for (const auto& c : cases) {
    const auto f = scatterFlight(c.index, c.progress);
    EXPECT_NEAR(f.dx, c.dx, 0.1) << c.index << " at " << c.progress;
    EXPECT_NEAR(f.dy, c.dy, 0.1);
    EXPECT_NEAR(f.rotation, c.rotation, 0.001);
    EXPECT_NEAR(f.opacity, c.opacity, 0.001);
  }
}

TEST(LetterScatter, RestsAtZeroAndBelowAndFadesOutAtOne) {
  for (std::uint64_t index : {0ull, 1ull, 41ull, 777ull, 100000ull}) {
    // NaN must rest like zero, though a plain test for progress <= 0 is false for it.
    for (double progress : {0.0, -0.3, std::numeric_limits<double>::quiet_NaN()}) {
      const auto f = scatterFlight(index, progress);
      EXPECT_EQ(f.dx, 0);
      EXPECT_EQ(f.dy, 0);
      EXPECT_EQ(f.rotation, 0);
      EXPECT_EQ(f.opacity, 1);
    }
    EXPECT_EQ(scatterFlight(index, 1.0).opacity, 0);
    const double draw = scatterDraw(index, 11);
    EXPECT_GE(draw, 0);
    EXPECT_LE(draw, 1);
  }
  EXPECT_DOUBLE_EQ(scatterPageOpacity(-0.2), 0.96);
  EXPECT_DOUBLE_EQ(scatterPageOpacity(1), 0);
}

TEST(StepFold, OccupiesItsFractionOfTheHeight) {
  EXPECT_EQ(foldHeight(0, 80), 0);
  EXPECT_EQ(foldHeight(0.5, 80), 40);
  EXPECT_EQ(foldHeight(1, 80), 80);
  EXPECT_EQ(foldHeight(-0.2, 80), 0);
  // Height may overshoot, 1.2 * 80 = 96, while opacity stops at 1. Below zero both stop at 0.
  EXPECT_EQ(foldHeight(1.2, 80), 96);
  EXPECT_EQ(foldHeight(std::numeric_limits<double>::quiet_NaN(), 80), 0);
  EXPECT_EQ(foldOpacity(1.2), 1);
  EXPECT_EQ(foldOpacity(-1), 0);
  EXPECT_EQ(foldOpacity(0.5), 0.5);
}

}  // namespace
}  // namespace tarnwick::setup
