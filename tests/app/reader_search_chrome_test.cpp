// The search field and the mode picker in the reader window over real dictionaries (full-text
// indexes built): the field's box shows the keyboard focus with an accent border of width 2 and
// is filled and bordered for light and dark; narrowing the split below the picker's labels
// (French, whose "Texte intégral" is long) leaves the symbols with the titles as tooltips, the
// labels sliding out over 0.2 s; widening it in mid-flight turns back from where the labels
// are; with reduced motion the change is immediate. The animation runs on a clock the test
// advances, never on sleeps. Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QSplitter>
#include <QToolButton>
#include <QTest>

#include "app/appearance.h"
#include "reader_library.h"
#include "ui/focus_ring.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_mode_picker.h"
#include "ui/reduce_motion.h"

namespace tarnwick::app {
namespace {

using testing::coloursNear;
using testing::saveScreenshot;

class ReaderSearchChromeTest : public ReaderLibraryTest {
 protected:
  // The colour painted at `at` of the search field.
  static QColor fieldPixel(ui::UnifiedSearchField& field, QPoint at) { return field.grab().toImage().pixelColor(at); }

  static void setLeftWidth(ui::ReaderRootView& view, int left) {
    QSplitter& split = *view.splitter();
    split.setSizes({left, split.width() - left - split.handleWidth()});
    QApplication::processEvents();
  }
};

TEST_F(ReaderSearchChromeTest, TheFieldShowsItsFocusWithTheFocusRingBorderInLightAndDark) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::UnifiedSearchField& field = *view->searchPane()->unifiedField();
  EXPECT_EQ(field.height(), ui::UnifiedSearchField::kHeight);
  const QPoint topBorder(field.width() / 2, 0);
  const QPoint inside(4, field.height() / 2);  // the fill, left of the magnifier

  for (const HostTheme theme : {HostTheme::light, HostTheme::dark}) {
    delegate->appearance().select(theme);
    QTest::qWait(0);
    const bool dark = theme == HostTheme::dark;
    const QColor ring = ui::focusRingColor(field.palette());
    // Focused: the focus ring's colour (the accent made to stand 3:1 from what is around it), two
    // pixels wide.
    view->searchField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return field.showsFocus(); }));
    EXPECT_EQ(field.currentLook().borderWidth, 2);
    EXPECT_EQ(field.currentLook().border, ring);
    EXPECT_TRUE(coloursNear(fieldPixel(field, QPoint(field.width() / 2, 1)), ring))
        << fieldPixel(field, QPoint(field.width() / 2, 1)).name().toStdString() << " / " << ring.name().toStdString();
    EXPECT_TRUE(coloursNear(fieldPixel(field, inside), field.currentLook().fill))
        << fieldPixel(field, inside).name().toStdString();
    saveScreenshot(*view->searchPane(), dark ? "search-field-focused-dark" : "search-field-focused-light");
    // Not focused: a one-pixel border, accent at 0.65 in light and white at 0.3 in dark.
    view->searchField()->clearFocus();
    ASSERT_TRUE(waitFor([&] { return !field.showsFocus(); }));
    EXPECT_EQ(field.currentLook().borderWidth, 1);
    const QColor quiet = fieldPixel(field, topBorder);
    EXPECT_FALSE(coloursNear(quiet, ring, 8)) << quiet.name().toStdString();
    if (dark) {
      EXPECT_EQ(field.currentLook().border, QColor::fromRgbF(1, 1, 1, 0.3f));
      EXPECT_EQ(field.currentLook().shadowOpacity, 0.0) << "no shadow in dark";
      EXPECT_LT(field.currentLook().fill.lightness(), 80);
    } else {
      EXPECT_NEAR(field.currentLook().border.alphaF(), 0.65, 0.01);
      EXPECT_GT(field.currentLook().shadowOpacity, 0.0);
      EXPECT_GT(field.currentLook().fill.lightness(), 240);
    }
    saveScreenshot(*view->searchPane(), dark ? "search-field-dark" : "search-field-light");
  }
  delegate->appearance().select(HostTheme::light);
  quit(delegate);

  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  view->searchField()->setFocus();
  ASSERT_TRUE(waitFor([&] { return view->searchPane()->unifiedField()->showsFocus(); }));
  saveScreenshot(*view->searchPane(), "search-field-focused-rtl");
}

// The chosen half of the mode picker stands out from the other in light and dark, either half
// chosen: its panel, beside the symbol, at least 3:1 against the other's (the accessibility
// guidelines' contrast of a control's state).
TEST_F(ReaderSearchChromeTest, TheChosenModeStandsOutFromTheOtherInLightAndDark) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const auto contrast = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    ui::SearchModePicker& picker = *view->searchPane()->modePicker();
    ASSERT_TRUE(waitFor([&] { return picker.isVisible(); })) << "full-text indexes are built";
    for (const int chosen : {0, 1}) {
      QTest::mouseClick(picker.segment(chosen), Qt::LeftButton);
      ASSERT_EQ(picker.mode(), chosen);
      // Half-way down, just inside the start of each half: the panel, clear of symbol and label.
      const auto panel = [&](int i) {
        QToolButton& segment = *picker.segment(i);
        return segment.grab().toImage().pixelColor(6, segment.height() / 2);
      };
      const QColor on = panel(chosen);
      const QColor off = panel(1 - chosen);
      EXPECT_GE(contrast(on, off), 3.0) << "chosen " << chosen << ": " << on.name().toStdString() << " beside "
                                        << off.name().toStdString();
      saveScreenshot(*view->searchPane(), QStringLiteral("search-mode-chosen-%1-%2").arg(chosen).arg(QLatin1String(look.name)));
    }
    quit(delegate);
  }
}

TEST_F(ReaderSearchChromeTest, ANarrowPaneLeavesTheModeSymbolsWithTooltipsAndAChangeOfMindTurnsBack) {
  auto delegate = start("fr");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::SearchModePicker& picker = *view->searchPane()->modePicker();
  ASSERT_TRUE(waitFor([&] { return picker.isVisible(); })) << "full-text indexes are built";
  qint64 now = 0;
  picker.setClock([&] { return now; });

  setLeftWidth(*view, 360);
  ASSERT_TRUE(waitFor([&] { return picker.showsLabels() && picker.labelProgress() == 1.0; }));
  EXPECT_TRUE(picker.segment(1)->toolTip().isEmpty());
  saveScreenshot(*view->searchPane(), "search-mode-labels-light");

  // Narrowed to the pane's minimum: too narrow for "Texte intégral".
  setLeftWidth(*view, 200);
  ASSERT_GT(picker.contentWidth(), ui::SearchModePicker::segmentWidth(picker.width()))
      << "picker " << picker.width() << " wide";
  EXPECT_FALSE(picker.showsLabels());
  EXPECT_TRUE(picker.isAnimating());
  EXPECT_EQ(picker.labelProgress(), 1.0) << "the slide starts from the labels";
  EXPECT_EQ(picker.segment(0)->toolTip().toStdString(), "Entr\u00e9e");
  EXPECT_EQ(picker.segment(1)->toolTip().toStdString(), "Texte int\u00e9gral");
  // Half way (100 of 200 ms): smoothstep gives 0.5.
  now = 100;
  ASSERT_TRUE(waitFor([&] { return std::abs(picker.labelProgress() - 0.5) < 1e-9; })) << picker.labelProgress();
  saveScreenshot(*view->searchPane(), "search-mode-sliding-light");
  // Widened again in mid-flight: the labels come back from where they are, without a jump.
  setLeftWidth(*view, 360);
  EXPECT_TRUE(picker.showsLabels());
  EXPECT_TRUE(picker.segment(1)->toolTip().isEmpty());
  EXPECT_EQ(picker.labelProgress(), 0.5);
  now = 150;  // a quarter of the way back: 0.5 + 0.5 × smoothstep(0.25)
  ASSERT_TRUE(waitFor([&] { return std::abs(picker.labelProgress() - (0.5 + 0.5 * 0.15625)) < 1e-9; }))
      << picker.labelProgress();
  now = 300;
  ASSERT_TRUE(waitFor([&] { return picker.labelProgress() == 1.0 && !picker.isAnimating(); }));

  // Narrow again to the end: the symbols alone.
  setLeftWidth(*view, 200);
  now = 600;
  ASSERT_TRUE(waitFor([&] { return picker.labelProgress() == 0.0 && !picker.isAnimating(); }));
  saveScreenshot(*view->searchPane(), "search-mode-symbols-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(*view->searchPane(), "search-mode-symbols-dark");
  delegate->appearance().select(HostTheme::light);

  // Reduced motion: no slide, the end state at once.
  ui::setReduceMotion(true);
  setLeftWidth(*view, 360);
  EXPECT_EQ(picker.labelProgress(), 1.0);
  EXPECT_FALSE(picker.isAnimating());
  setLeftWidth(*view, 200);
  EXPECT_EQ(picker.labelProgress(), 0.0);
  EXPECT_FALSE(picker.isAnimating());
  ui::setReduceMotion(false);
  quit(delegate);

  // Right to left: each symbol stands before its label, on the right.
  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(waitFor([&] { return view->searchPane()->modePicker()->isVisible(); }));
  EXPECT_EQ(view->searchPane()->modePicker()->layoutDirection(), Qt::RightToLeft);
  saveScreenshot(*view->searchPane(), "search-mode-rtl");
}

}  // namespace
}  // namespace tarnwick::app
