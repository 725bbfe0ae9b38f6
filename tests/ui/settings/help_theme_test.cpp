// The help window follows the application's theme: its page is light in the light theme and dark
// in the dark one, in every language (Persian right to left), and turns at once when the theme
// changes while it is open. Over the real application (settings_app_fixture.h).
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWebEngineView>

#include "app/appearance.h"
#include "qt_test_support.h"
#include "settings_app_fixture.h"
#include "shell/host_language.h"
#include "ui/help/help_window.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::waitFor;

// The page as drawn: the share of its pixels that are dark, and whether some are far from the
// background (text).
struct Drawn {
  double darkShare = 0;
  bool text = false;
};

Drawn drawnPage(QWidget& view) {
  const QImage image = view.grab().toImage();
  if (image.isNull()) return {};
  int dark = 0;
  int total = 0;
  int light = 0;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      const int lightness = image.pixelColor(x, y).lightness();
      ++total;
      if (lightness < 80) ++dark;
      if (lightness > 170) ++light;
    }
  }
  const double share = total ? static_cast<double>(dark) / total : 0;
  // Text: a few pixels of the other kind.
  return {share, share > 0.5 ? light > 50 : dark > 50};
}

class HelpThemeTest : public SettingsAppTest {};

TEST_F(HelpThemeTest, ThePageTakesTheThemeAndTurnsWithIt) {
  delegate_->readerWindow().helpMenu()->actions().value(0)->trigger();
  auto* window = qobject_cast<ui::HelpWindow*>(delegate_->windows().window("tarnwick-help"));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QWidget& page = *window->webView();
  const auto looks = [&](bool dark) {
    return waitFor([&] {
      const Drawn drawn = drawnPage(page);
      return drawn.text && (dark ? drawn.darkShare > 0.9 : drawn.darkShare < 0.1);
    });
  };
  ASSERT_TRUE(looks(false)) << "light: " << drawnPage(page).darkShare;
  saveScreenshot(*window, "help-theme-light");

  delegate_->appearance().select(HostTheme::dark);
  EXPECT_TRUE(looks(true)) << "dark: " << drawnPage(page).darkShare;
  EXPECT_TRUE(window->page().contains("color-scheme: dark"));
  saveScreenshot(*window, "help-theme-dark");
  const QImage english = page.grab().toImage();
  delegate_->language().select(shell::HostLanguage::persian);
  ASSERT_TRUE(waitFor([&] { return window->page().contains("lang=\"fa\"") && page.grab().toImage() != english; }));
  EXPECT_TRUE(looks(true));
  saveScreenshot(*window, "help-theme-dark-rtl");

  delegate_->appearance().select(HostTheme::light);
  EXPECT_TRUE(looks(false));
  delegate_->language().select(shell::HostLanguage::english);
}

}  // namespace
}  // namespace tarnwick::app
