// The setup window's backdrop: warm paper with the linen over it in light mode (left to right and
// right to left), the plain window colour in dark mode.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/appearance.h"
#include "qt_test_support.h"
#include "setup/setup_controller.h"
#include "shell/host_l10n.h"
#include "temp_dir.h"
#include "ui/qt_executor.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::ui::setup {
namespace {

// The colours of the window's top corner on the start side, where the welcome page draws nothing.
std::set<QRgb> cornerColours(QWidget& window) {
  // A 40 by 40 square, 10 px in from the top and from the start edge. Right to left, the start
  // edge is the right one: in a window 760 wide x is 710, and the square ends at 750.
  const QRect corner(window.isRightToLeft() ? window.width() - 50 : 10, 10, 40, 40);
  const QImage drawn = window.grab(corner).toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < drawn.height(); ++y) {
    // The set keeps each colour once, so its size tells a flat fill (one colour) from a texture.
    for (int x = 0; x < drawn.width(); ++x) colours.insert(drawn.pixel(x, y));
  }
  return colours;
}

TEST(SetupBackdrop, LinenPaperInLightModeThePlainWindowColourInDark) {
  tarnwick::testing::TempDir dir;
  const auto store = settings::SettingsStore::open("standard", dir / "settings");
  shell::HostL10n::useSettings(store);
  shell::HostLanguageController language(store);
  QtUiExecutor executor;
  runtime::TaskPool pool{1};
  struct Look {
    const char* name;
    bool dark;
    shell::HostLanguage language;
  };
  for (const Look look : {Look{"light", false, shell::HostLanguage::english}, Look{"rtl", false, shell::HostLanguage::hebrew},
                          Look{"dark", true, shell::HostLanguage::english}}) {
    SCOPED_TRACE(look.name);
    // Set before the window is built, so that it is made and first painted in this look's palette.
    QApplication::setPalette(look.dark ? app::darkPalette() : app::lightPalette());
    language.select(look.language);
    tarnwick::setup::HostSetupController controller(
        store, [](std::stop_token) -> tarnwick::setup::SetupDownload { throw std::runtime_error("offline"); }, executor,
        pool);
    SetupWindow window(controller, language, {});
    window.setReduceMotion(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The grab waits until the welcome page has settled, so no pixel comes from a page still
    // changing.
    ASSERT_TRUE(tarnwick::testing::waitFor([&] { return window.settledStep() == tarnwick::setup::SetupStep::welcome; }));
    const auto colours = cornerColours(window);
    if (look.dark) {
      // Equal sets mean that every pixel has exactly the palette's window colour; one pixel of
      // linen would fail this.
      EXPECT_EQ(colours, std::set<QRgb>{app::darkPalette().color(QPalette::Window).rgb()});
    } else {
      EXPECT_GT(colours.size(), 10u) << "the linen over the paper";
      for (const QRgb c : colours) {
        // Red from 229 up and blue from 205 to 245 keep the paper light and, around the middle
        // values, warmer than grey.
        EXPECT_NEAR(qRed(c), 245, 16);
        EXPECT_NEAR(qBlue(c), 225, 20);
      }
    }
    tarnwick::testing::saveScreenshot(window, QStringLiteral("setup-backdrop-%1").arg(look.name));
    window.close();
  }
  language.select(shell::HostLanguage::english);
  // The last look leaves the application's palette dark, and later tests in the same process would
  // start with it.
  QApplication::setPalette(app::lightPalette());
  shell::HostL10n::useSettings(nullptr);
}

}  // namespace
}  // namespace tarnwick::ui::setup
