/*
 * Checks how a picture is cropped to its visible part and drawn into a square icon. Most tests
 * paint a simple picture in memory, pass it through HostIcon and measure the result, either by the
 * crop's size or by scanning the rendered pixels for the opaque area. The last test uses the
 * application's own artwork instead.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/app_icon.h"

namespace tarnwick::app {
namespace {

QImage transparent(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so without the fill the alpha of the unpainted ones
  // would be unpredictable.
  image.fill(Qt::transparent);
  return image;
}

TEST(HostIcon, ACropKeepsOnlyPixelsAboveTheVisibilityThreshold) {
  struct Case {
    const char* name;
    int alpha;  // of the one marked pixel
    bool visible;
  };
  // 0.02 × 255 = 5.1: alpha 5 is not visible, 6 is.
  for (const Case& c : {Case{"none", 0, false}, Case{"at the threshold", 5, false}, Case{"just above", 6, true},
                        Case{"opaque", 255, true}}) {
    QImage image = transparent(30, 20);
    image.setPixelColor(7, 11, QColor(10, 20, 30, c.alpha));
    const auto crop = HostIcon::visibleArtwork(image);
    ASSERT_EQ(crop.has_value(), c.visible) << c.name;
    if (crop) {
      EXPECT_EQ(crop->size(), QSize(1, 1)) << c.name;
    }
  }
  EXPECT_FALSE(HostIcon::visibleArtwork(QImage()).has_value()) << "an empty picture";
  EXPECT_FALSE(HostIcon::visibleArtwork(QStringLiteral("/nonexistent/AppIcon.png")).has_value());
}

TEST(HostIcon, TheCropIsTheBoundingBoxOfTheVisiblePart) {
  QImage image = transparent(100, 60);
  {
    QPainter painter(&image);
    painter.fillRect(QRect(10, 20, 40, 20), Qt::red);  // x 10..49, y 20..39
  }
  const auto crop = HostIcon::visibleArtwork(image);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->size(), QSize(40, 20));
}

// The visible box of a rendered icon.
QRect visibleBox(const QImage& image) {
  // The box starts inside out, so the first opaque pixel sets all four edges; a picture without
  // one yields an invalid rectangle.
  int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Smoothed edge pixels count only from alpha 128 up, so a fractional edge such as 71.68 is
      // measured at a whole pixel; the wide picture is therefore checked with a tolerance.
      if (qAlpha(image.pixel(x, y)) > 127) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  }
  // Both corners are inclusive: columns 0 to 17 make a width of 18.
  return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

TEST(HostIcon, AWidePictureIsFittedInsideTheInsetAndCentred) {
  QImage wide = transparent(200, 100);
  wide.fill(Qt::blue);
  const QImage icon = HostIcon::render(wide, 1024, HostIcon::kInsetFraction * 1024);
  ASSERT_EQ(icon.size(), QSize(1024, 1024));
  const QRect box = visibleBox(icon);
  // 1024 × 0.86 = 880.64 wide, 440.32 high, centred: 71.68 and 291.84 from the edges.
  EXPECT_NEAR(box.width(), 880.64, 1.5);
  EXPECT_NEAR(box.height(), 440.32, 1.5);
  EXPECT_NEAR(box.left(), 71.68, 1.0);
  EXPECT_NEAR(box.top(), 291.84, 1.0);
}

TEST(HostIcon, TheTrayIconOfASquarePictureFillsItsBox) {
  QImage square = transparent(64, 64);
  square.fill(Qt::darkGreen);
  const QImage icon = HostIcon::render(square, 18, 0);
  EXPECT_EQ(visibleBox(icon), QRect(0, 0, 18, 18));
}

TEST(HostIcon, TheApplicationArtworkGivesIconsAtTheDesktopSizes) {
  const QIcon app = HostIcon::appIcon();
  ASSERT_FALSE(app.isNull());
  // QIcon may hand back a smaller pixmap than requested, so equal sizes show that the icon can
  // fill each request.
  for (int size : {16, 32, 48, 128, 256}) EXPECT_EQ(app.pixmap(size, size).size(), QSize(size, size)) << size;
  EXPECT_FALSE(HostIcon::trayIcon().isNull());
}

}  // namespace
}  // namespace tarnwick::app
