// The reader's controls panel on its own: the slide away and back (smoothstep over 0.24 s on a
// clock the test advances), its reversal mid-way from where the panel is, the same state again
// costing nothing, and reduced motion jumping to the end state; the background's sheen and top
// line per palette and icon style, painted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "qt_test_support.h"
#include "session/reader_icon_style.h"
#include "ui/reader/controls_background.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/sliding_panel.h"

namespace tarnwick::ui {
namespace {

using tarnwick::testing::waitFor;

constexpr int kFull = 40;

class SlidingPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new SlidingPanel;
    content_ = new QWidget;
    auto* inside = new QVBoxLayout(content_);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addSpacing(kFull);
    panel_->setContent(content_);
    panel_->setClock([this] { return now_; });
    layout->addWidget(panel_);
    layout->addStretch(1);
    window_.resize(300, 200);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // Waits for the panel's next steps to reach `openness` at the clock's time `at` (ms).
  bool reaches(qint64 at, double openness) {
    now_ = at;
    return waitFor([&] { return std::abs(panel_->openness() - openness) < 1e-9; }, std::chrono::seconds(10));
  }

  QWidget window_;
  SlidingPanel* panel_ = nullptr;
  QWidget* content_ = nullptr;
  qint64 now_ = 0;
};

TEST_F(SlidingPanelTest, SlidesAwayAndBackTurnsRoundMidWayAndTheSameStateCostsNothing) {
  EXPECT_EQ(panel_->height(), kFull);
  panel_->setCollapsed(true);
  EXPECT_TRUE(panel_->isSliding());
  EXPECT_EQ(panel_->openness(), 1.0) << "the slide starts from where the panel is";
  // Half way (120 of 240 ms): smoothstep gives 0.5; the content moved up under the top edge.
  ASSERT_TRUE(reaches(120, 0.5)) << panel_->openness();
  EXPECT_EQ(panel_->height(), kFull / 2);
  EXPECT_EQ(content_->y(), -kFull / 2);
  // Asked again for the same state: the slide keeps its pace (it does not start over).
  panel_->setCollapsed(true);
  ASSERT_TRUE(reaches(180, 1.0 - 0.84375));  // 1 - smoothstep(0.75)
  // Turned round at 180 ms: back from 0.15625 without a jump.
  panel_->setCollapsed(false);
  EXPECT_EQ(panel_->openness(), 1.0 - 0.84375);
  ASSERT_TRUE(reaches(300, 0.15625 + 0.84375 * 0.5));  // 120 of 240 ms back
  ASSERT_TRUE(reaches(420, 1.0));
  ASSERT_TRUE(waitFor([&] { return !panel_->isSliding(); }));
  EXPECT_EQ(panel_->height(), kFull);
  EXPECT_EQ(content_->y(), 0);

  // Away to the end: no height, hidden; and back again from there, sliding as well.
  panel_->setCollapsed(true);
  ASSERT_TRUE(reaches(1000, 0.0));
  ASSERT_TRUE(waitFor([&] { return !panel_->isSliding(); }));
  EXPECT_EQ(panel_->height(), 0);
  EXPECT_FALSE(panel_->isVisible());
  panel_->setCollapsed(false);
  EXPECT_TRUE(panel_->isSliding()) << "a collapsed panel slides back in";
  EXPECT_TRUE(panel_->isVisible());
  ASSERT_TRUE(reaches(1120, 0.5));
  ASSERT_TRUE(reaches(2000, 1.0));
}

TEST_F(SlidingPanelTest, ReducedMotionJumpsToTheEndStateAlsoInMidSlide) {
  panel_->setCollapsed(true, true);
  EXPECT_FALSE(panel_->isSliding());
  EXPECT_EQ(panel_->openness(), 0.0);
  EXPECT_EQ(panel_->height(), 0);
  panel_->setCollapsed(false, true);
  EXPECT_FALSE(panel_->isSliding());
  EXPECT_EQ(panel_->height(), kFull);
  // A slide under way ends at once when asked again with reduced motion.
  panel_->setCollapsed(true);
  ASSERT_TRUE(reaches(120, 0.5));
  panel_->setCollapsed(true, true);
  EXPECT_FALSE(panel_->isSliding());
  EXPECT_EQ(panel_->openness(), 0.0);
  EXPECT_EQ(panel_->height(), 0);
}

TEST(ControlsBackgroundTest, SheenAndTopLineFollowThePaletteAndTheIconStyle) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(239, 239, 239));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  struct Case {
    const QPalette& palette;
    bool playful;
    double top, bottom, line;
  };
  for (const Case& c : {Case{light, false, 0.28, 0.06, 0.55}, Case{light, true, 0.55, 0.12, 0.55},
                        Case{dark, false, 0.025, 0.035, 0.025}, Case{dark, true, 0.025, 0.035, 0.025}}) {
    const ControlsBackgroundLook look = controlsBackgroundLook(c.palette, c.playful);
    const bool isDark = &c.palette == &dark;
    SCOPED_TRACE(std::string(isDark ? "dark" : "light") + (c.playful ? " playful" : " classic"));
    EXPECT_EQ(look.base, isDark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : light.color(QPalette::Window));
    EXPECT_EQ(look.top.rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(look.bottom.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(look.top.alphaF(), c.top, 0.003);
    EXPECT_NEAR(look.bottom.alphaF(), c.bottom, 0.003);
    EXPECT_NEAR(look.line.alphaF(), c.line, 0.003);
  }

  // Painted: lighter at the top than the base, darker at the bottom; the playful sheen stronger.
  const auto painted = [&](session::ReaderIconStyle style) {
    IconStyle::shared().set(style);
    ControlsBackground background;
    background.setPalette(light);
    background.resize(200, 40);
    return background.grab().toImage();
  };
  const QImage classic = painted(session::ReaderIconStyle::classic);
  const QImage playful = painted(session::ReaderIconStyle::playful);
  IconStyle::shared().set(session::ReaderIconStyle::classic);
  const int base = light.color(QPalette::Window).lightness();
  EXPECT_GT(classic.pixelColor(100, 2).lightness(), base);
  EXPECT_LT(classic.pixelColor(100, 38).lightness(), base);
  EXPECT_GT(playful.pixelColor(100, 2).lightness(), classic.pixelColor(100, 2).lightness());
  EXPECT_LT(playful.pixelColor(100, 38).lightness(), classic.pixelColor(100, 38).lightness());
}

}  // namespace
}  // namespace tarnwick::ui
