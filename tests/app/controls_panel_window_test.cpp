// The controls panel at the top of the reader window over the shared Debian library: it paints
// its own background (lighter at the top edge, darker at the bottom than the window colour); the
// strip toggle slides it away and back, and with reduced motion it jumps at once; right to left
// the controls bar's Back and Forward point the way the search pane's Back and Forward do.
// Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QToolButton>

#include "reader_library.h"
#include "ui/chrome/dictionary_strip_toggle.h"
#include "ui/reader/controls_background.h"
#include "ui/reader/sliding_panel.h"
#include "ui/reduce_motion.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;

class ControlsPanelWindowTest : public ReaderLibraryTest {
 protected:
  static ui::chrome::DictionaryStripToggle* stripToggle(AppDelegate& delegate) {
    return delegate.readerWindow().menuBar()->cornerWidget()->findChild<ui::chrome::DictionaryStripToggle*>();
  }
  static QImage symbolOf(ui::ReaderRootView& view, const char* name) {
    auto* button = view.findChild<QToolButton*>(QString::fromLatin1(name));
    return button ? button->icon().pixmap(QSize(16, 16)).toImage() : QImage();
  }
};

TEST_F(ControlsPanelWindowTest, ThePanelPaintsItsBackgroundAndSlidesAwayOrJumpsWithReducedMotion) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    applyTheme(*delegate, look);
    ui::SlidingPanel& panel = *view->controlsPanel();
    ASSERT_TRUE(waitFor([&] { return panel.height() > 20 && panel.isVisible(); }));
    auto* background = qobject_cast<ui::ControlsBackground*>(panel.content());
    ASSERT_NE(background, nullptr);
    QApplication::processEvents();
    const QImage shown = panel.grab().toImage();
    const int base = ui::controlsBackgroundLook(background->palette(), false).base.lightness();
    // Beside the controls: the left margin, two pixels from the top and from the bottom.
    EXPECT_GT(shown.pixelColor(4, 2).lightness(), look.dark ? base - 1 : base) << shown.pixelColor(4, 2).name().toStdString();
    EXPECT_LT(shown.pixelColor(4, shown.height() - 3).lightness(), base);
    saveScreenshot(panel, QStringLiteral("controls-panel-%1").arg(QString::fromLatin1(look.name)));

    if (look.language) {
      // Right to left: one Back, one Forward, however many places show them.
      const QImage back = symbolOf(*view, "controls.back");
      ASSERT_FALSE(back.isNull());
      EXPECT_EQ(back, symbolOf(*view, "reader.back"));
      EXPECT_EQ(symbolOf(*view, "controls.forward"), symbolOf(*view, "reader.forward"));
      EXPECT_NE(back, symbolOf(*view, "controls.forward"));
      quit(delegate);
      continue;
    }

    ui::chrome::DictionaryStripToggle* toggle = stripToggle(*delegate);
    ASSERT_NE(toggle, nullptr);
    const int full = panel.height();
    toggle->click();
    EXPECT_TRUE(panel.isSliding());
    ASSERT_TRUE(waitFor([&] { return !panel.isSliding() && panel.height() == 0 && !panel.isVisible(); }));
    toggle->click();
    EXPECT_TRUE(panel.isSliding()) << "sliding back in";
    ASSERT_TRUE(waitFor([&] { return !panel.isSliding() && panel.height() == full; }));
    // Reduced motion: each click lands at once.
    ui::setReduceMotion(true);
    toggle->click();
    EXPECT_FALSE(panel.isSliding());
    EXPECT_EQ(panel.height(), 0);
    toggle->click();
    EXPECT_FALSE(panel.isSliding());
    EXPECT_EQ(panel.height(), full);
    ui::setReduceMotion(false);
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
