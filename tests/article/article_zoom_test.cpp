/*
 * Checks the zoom arithmetic and the header's scroll progress as pure numbers. The zoom functions
 * hold their results within 0.5 to 3.0, and the commands work on unrounded doubles, so several
 * checks use exact equality to catch the drift of repeated 0.1 steps. The command states tell
 * which commands are enabled for a given stored zoom.
 */
#include "article/article_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::article {
namespace {

TEST(ArticleZoom, StoredZoomIsAlwaysFiniteAndInRange) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values that are not finite fall back to 1.0 rather than to the nearer limit; 1e308 is finite,
  // so it is clamped to 3.0.
  const std::pair<double, double> cases[] = {
      {std::nan(""), 1.0}, {inf, 1.0}, {-inf, 1.0}, {1e308, 3.0}, {4.0, 3.0}, {0.4, 0.5}, {1.25, 1.25},
  };
  for (const auto& [stored, expected] : cases) EXPECT_DOUBLE_EQ(sanitizedZoom(stored), expected) << stored;
}

TEST(ArticleZoom, PinchAndWheel) {
  EXPECT_DOUBLE_EQ(pinchZoom(1.0, 4), 3.0);
  EXPECT_DOUBLE_EQ(pinchZoom(1.0, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(pinchZoom(pinchZoom(1.0, 1.5), 1.5), 2.25);
  // A NaN start counts as 1.0, so doubling it gives 2.0.
  EXPECT_DOUBLE_EQ(pinchZoom(std::nan(""), 2), 2.0);
  EXPECT_DOUBLE_EQ(magnifyStep(2.5, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(magnifyStep(1.0, -0.6), 0.5);
  EXPECT_DOUBLE_EQ(wheelZoom(1.0, 3), 1.3);
  EXPECT_DOUBLE_EQ(wheelZoom(2.95, 1), 3.0);
  EXPECT_DOUBLE_EQ(wheelZoom(0.5, -1), 0.5);
}

// The View menu's commands step the stored number by 0.1, clamped and never rounded.
TEST(ArticleZoom, CommandsStepFromTheStoredValue) {
  const auto repeat = [](double zoom, int times, double (*step)(double)) {
    for (int i = 0; i < times; ++i) zoom = step(zoom);
    return zoom;
  };
  // Nineteen steps of 0.1 add up to a hair over 2.9, so Zoom In stays enabled and the twentieth
  // step is cut to exactly 3.0.
  const double in19 = repeat(1.0, 19, zoomedIn);
  EXPECT_GT(in19, 2.9);
  EXPECT_LT(in19, 3.0);
  EXPECT_TRUE(zoomCommandStates(in19).zoomIn);
  EXPECT_EQ(zoomedIn(in19), 3.0);
  EXPECT_FALSE(zoomCommandStates(3.0).zoomIn);
  // Rounding leaves five steps down just above 0.5, so one more Zoom Out is needed to reach the
  // limit.
  const double out5 = repeat(1.0, 5, zoomedOut);
  EXPECT_GT(out5, 0.5);
  EXPECT_TRUE(zoomCommandStates(out5).zoomOut);
  EXPECT_EQ(zoomedOut(out5), 0.5);
  EXPECT_FALSE(zoomCommandStates(0.5).zoomOut);
  // Back and forth: exactly 1.0 again after nineteen each; a little below after twenty, the
  // twentieth step in having been clamped.
  EXPECT_EQ(repeat(in19, 19, zoomedOut), 1.0);
  EXPECT_FALSE(zoomCommandStates(repeat(in19, 19, zoomedOut)).actualSize);
  const double back20 = repeat(repeat(1.0, 20, zoomedIn), 20, zoomedOut);
  EXPECT_EQ(back20, 0.9999999999999983);
  EXPECT_TRUE(zoomCommandStates(back20).actualSize);
  // A hand-written value outside the range steps from itself.
  EXPECT_EQ(zoomCommandStates(5.0), (ZoomCommandStates{false, true, true}));
  EXPECT_EQ(zoomedOut(5.0), 3.0);
  EXPECT_EQ(zoomCommandStates(0.2), (ZoomCommandStates{true, false, true}));
  EXPECT_EQ(zoomedIn(0.2), 0.5);
  EXPECT_EQ(zoomCommandStates(1.0), (ZoomCommandStates{true, true, false}));
  // The comparison with 1.0 has no tolerance: the very next double already enables Actual Size.
  EXPECT_TRUE(zoomCommandStates(std::nextafter(1.0, 2.0)).actualSize);
}

TEST(ArticleZoom, HeaderProgress) {
  EXPECT_DOUBLE_EQ(headerScrollProgress(-5), 0);
  EXPECT_DOUBLE_EQ(headerScrollProgress(0), 0);
  // The values fit a full distance of 20: 10 gives 0.5, and 25 would give 1.25 but is held to 1.
  EXPECT_DOUBLE_EQ(headerScrollProgress(10), 0.5);
  EXPECT_DOUBLE_EQ(headerScrollProgress(25), 1);
  EXPECT_DOUBLE_EQ(clampedProgress(1.7), 1);
  EXPECT_DOUBLE_EQ(clampedProgress(std::nan("")), 0);
}

}  // namespace
}  // namespace tarnwick::article
