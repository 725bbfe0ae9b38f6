// Where a popup opens beside what it belongs to, on a 1024 × 600 screen under a 22 px top panel:
// below when it fits there, above when it fits only there, shortened to the larger room when it
// fits on neither side, never across the link, never outside the available area.
#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

#include "ui/popup_place.h"

namespace tarnwick::ui {
namespace {

TEST(PopupPlace, BelowAboveOrShortenedInsideTheArea) {
  const QRect area(0, 22, 1024, 578);  // bottom() 599
  constexpr int kGap = 8;
  struct Case {
    const char* name;
    QRect anchor;
    int left;
    QSize size;
    QRect expected;
  };
  const Case cases[] = {
      {"room below", QRect(100, 100, 1, 1), 100, QSize(424, 300), QRect(100, 109, 424, 300)},
      {"room only above", QRect(100, 450, 1, 1), 100, QSize(424, 300), QRect(100, 142, 424, 300)},
      {"the link menu of the report: room on neither side, more above", QRect(300, 354, 1, 1), 300, QSize(424, 496),
       QRect(300, 22, 424, 324)},
      {"room on neither side, more below", QRect(300, 200, 1, 1), 300, QSize(424, 496), QRect(300, 209, 424, 391)},
      {"past the right edge", QRect(900, 100, 1, 1), 900, QSize(424, 300), QRect(600, 109, 424, 300)},
      {"past the left edge", QRect(-50, 100, 1, 1), -50, QSize(424, 300), QRect(0, 109, 424, 300)},
      {"wider than the screen", QRect(10, 100, 1, 1), 10, QSize(1200, 300), QRect(0, 109, 1024, 300)},
      {"below a button", QRect(40, 60, 120, 30), 40, QSize(200, 100), QRect(40, 98, 200, 100)},
      {"above a button at the bottom", QRect(40, 560, 120, 30), 40, QSize(200, 100), QRect(40, 452, 200, 100)},
      {"a link under the panel", QRect(100, 5, 1, 1), 100, QSize(424, 300), QRect(100, 22, 424, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect place = popupPlace(c.anchor, c.left, c.size, area, kGap);
    EXPECT_EQ(place, c.expected) << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
    EXPECT_TRUE(area.contains(place));
  }
}

}  // namespace
}  // namespace tarnwick::ui
