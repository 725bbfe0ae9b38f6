/*
 * Checks the theme and icon style from the stored text to the application's palette. The first two
 * tests work on a settings store in a temporary folder: one reads values back, the other drives
 * the controller with callbacks that record what it applies. The last changes the palette and
 * style of the whole process, so its steps build on each other and their order matters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include <optional>
#include <string>
#include <vector>

#include "app/appearance.h"
#include "ui/reader/reader_button_style.h"
#include "settings/settings_store.h"
#include "temp_dir.h"

namespace tarnwick::app {
namespace {

using session::ReaderIconStyle;

// An empty optional leaves the key unwritten, which is a different case from storing an empty
// text.
struct Stored {
  std::optional<std::string> theme;
  std::optional<std::string> iconStyle;
  HostTheme expectedTheme;
  ReaderIconStyle expectedStyle;
};

TEST(Appearance, StoredValuesAreReadByTheirRules) {
  // Matching is exact and case-sensitive: "Dark" and "Classic" are unknown texts and fall back to
  // automatic and playful, as a missing key does.
  const Stored cases[] = {
      {std::nullopt, std::nullopt, HostTheme::automatic, ReaderIconStyle::playful},
      {"light", "classic", HostTheme::light, ReaderIconStyle::classic},
      {"dark", "playful", HostTheme::dark, ReaderIconStyle::playful},
      {"auto", "Classic", HostTheme::automatic, ReaderIconStyle::playful},
      {"automatic", "", HostTheme::automatic, ReaderIconStyle::playful},
      {"Dark", "anything", HostTheme::automatic, ReaderIconStyle::playful},
      {"", std::nullopt, HostTheme::automatic, ReaderIconStyle::playful},
  };
  for (const Stored& c : cases) {
    // Each case gets its own folder, so a value stored by one cannot show up in the next, which
    // may leave that key unset.
    testing::TempDir dir;
    auto store = settings::SettingsStore::open("standard", dir.path());
    if (c.theme) store->set(std::string(kThemeKey), *c.theme);
    if (c.iconStyle) store->set(std::string(kIconStyleKey), *c.iconStyle);
    const std::string label = c.theme.value_or("(none)") + " / " + c.iconStyle.value_or("(none)");
    EXPECT_EQ(readTheme(store.get()), c.expectedTheme) << label;
    EXPECT_EQ(readIconStyle(store.get()), c.expectedStyle) << label;
  }
  EXPECT_EQ(themeFromRawValue("auto"), HostTheme::automatic);
  // The parser reports an unknown text as no value; it is readTheme that turns this into the
  // automatic theme.
  EXPECT_EQ(themeFromRawValue("automatic"), std::nullopt);
  EXPECT_EQ(rawValue(HostTheme::automatic), "auto");
}

TEST(Appearance, NothingIsAppliedBeforeStartAndEveryChoiceIsStoredAndAppliedAgain) {
  testing::TempDir dir;
  auto store = settings::SettingsStore::open("standard", dir.path());
  // Both callbacks append to one list, so the order between theme and icon style is checked too.
  std::vector<std::string> applied;
  AppearanceController controller(
      store, [&](HostTheme t) { applied.push_back("theme " + std::string(rawValue(t))); },
      [&](ReaderIconStyle s) { applied.push_back(s == ReaderIconStyle::classic ? "classic" : "playful"); });
  EXPECT_TRUE(applied.empty());
  EXPECT_FALSE(store->text(kThemeKey).has_value()) << "reading writes nothing";
  controller.start();
  EXPECT_EQ(applied, (std::vector<std::string>{"theme auto", "playful"}));
  controller.select(HostTheme::dark);
  // Choosing the current theme again is not skipped: "theme dark" is expected twice in the list.
  controller.select(HostTheme::dark);
  controller.selectIconStyle(ReaderIconStyle::classic);
  EXPECT_EQ(applied, (std::vector<std::string>{"theme auto", "playful", "theme dark", "theme dark", "classic"}));
  EXPECT_EQ(store->text(kThemeKey), "dark");
  EXPECT_EQ(store->text(kIconStyleKey), "classic");
  // Going back to automatic stores "auto" rather than removing the key.
  controller.select(HostTheme::automatic);
  EXPECT_EQ(store->text(kThemeKey), "auto");
}

TEST(Appearance, ThemesPutOurPalettesOnTheApplicationAndAutoFollowsTheDesktop) {
  DesktopColorScheme desktop;
  // Reads the palette afresh at every call; lightness runs from 0 to 255, so below 128 counts as
  // dark.
  const auto windowIsDark = [] { return QApplication::palette().color(QPalette::Window).lightness() < 128; };
  // The returned flag says whether the theme came out dark, which for automatic depends on the
  // desktop's preference.
  EXPECT_TRUE(applyThemeToApplication(HostTheme::dark, desktop));
  EXPECT_TRUE(windowIsDark());
  const auto* style = qobject_cast<ui::ReaderButtonStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
  EXPECT_FALSE(applyThemeToApplication(HostTheme::light, desktop));
  EXPECT_FALSE(windowIsDark());
  // The light theme is in force here, so a true result for automatic can only come from the
  // desktop's preference.
  desktop.setPreference(DesktopColorScheme::Preference::dark);
  EXPECT_TRUE(applyThemeToApplication(HostTheme::automatic, desktop));
  desktop.setPreference(DesktopColorScheme::Preference::light);
  EXPECT_FALSE(applyThemeToApplication(HostTheme::automatic, desktop));
  // No portal and no preference: the platform palette's lightness (light on a bare X server).
  desktop.setPreference(DesktopColorScheme::Preference::none);
  EXPECT_FALSE(applyThemeToApplication(HostTheme::automatic, desktop));
}

}  // namespace
}  // namespace tarnwick::app
