#include "article/article_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::article {
namespace {

TEST(ArticleZoom, StoredZoomIsAlwaysFiniteAndInRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {
      {std::nan(""), 1.0}, {inf, 1.0}, {-inf, 1.0}, {1e308, 3.0}, {4.0, 3.0}, {0.4, 0.5}, {1.25, 1.25},
  };
  for (const auto& [stored, expected] : cases) EXPECT_DOUBLE_EQ(sanitizedZoom(stored), expected) << stored;
}

TEST(ArticleZoom, PinchAndWheel) {
  EXPECT_DOUBLE_EQ(pinchZoom(1.0, 4), 3.0);
  EXPECT_DOUBLE_EQ(pinchZoom(1.0, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(pinchZoom(pinchZoom(1.0, 1.5), 1.5), 2.25);
  EXPECT_DOUBLE_EQ(pinchZoom(std::nan(""), 2), 2.0);
  EXPECT_DOUBLE_EQ(magnifyStep(2.5, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(magnifyStep(1.0, -0.6), 0.5);
  EXPECT_DOUBLE_EQ(wheelZoom(1.0, 3), 1.3);
  EXPECT_DOUBLE_EQ(wheelZoom(2.95, 1), 3.0);
  EXPECT_DOUBLE_EQ(wheelZoom(0.5, -1), 0.5);
}

TEST(ArticleZoom, HeaderProgress) {
  EXPECT_DOUBLE_EQ(headerScrollProgress(-5), 0);
  EXPECT_DOUBLE_EQ(headerScrollProgress(0), 0);
  EXPECT_DOUBLE_EQ(headerScrollProgress(10), 0.5);
  EXPECT_DOUBLE_EQ(headerScrollProgress(25), 1);
  EXPECT_DOUBLE_EQ(clampedProgress(1.7), 1);
  EXPECT_DOUBLE_EQ(clampedProgress(std::nan("")), 0);
}

}  // namespace
}  // namespace tarnwick::article
