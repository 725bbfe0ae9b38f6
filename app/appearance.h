// Appearance: the colour theme of the whole application (light, dark, or following the desktop)
// and the icon style of the reader's controls, stored in the host's settings store under
// "host.appearance.theme" ("light", "dark", "auto") and "host.appearance.iconStyle" ("classic",
// "playful").
//
// Qt 6.4 can neither force nor read a colour scheme, so the themes are the Fusion style with our
// own light and dark palettes; "auto" follows the desktop portal's colour scheme
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme: 1 prefers dark,
// 2 prefers light) and, when there is no portal or it states no preference, the lightness of
// the platform's own palette. Icons are freedesktop names from the installed Adwaita theme, set
// explicitly (a bare X server has no theme).
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/reader_coordinator.h"
#include "settings/settings_store.h"

namespace tarnwick::app {

enum class HostTheme { light, dark, automatic };

inline constexpr std::string_view kThemeKey = "host.appearance.theme";
inline constexpr std::string_view kIconStyleKey = "host.appearance.iconStyle";

// "light", "dark", "auto".
std::string_view rawValue(HostTheme theme) noexcept;
// Exactly the three raw values; anything else gives nothing.
std::optional<HostTheme> themeFromRawValue(std::string_view text) noexcept;
// The stored-value rules: "light" and "dark" choose those; anything else (a missing key
// included) gives automatic. Exactly "classic" gives classic; anything else playful.
HostTheme readTheme(const settings::SettingsStore* store);
session::ReaderIconStyle readIconStyle(const settings::SettingsStore* store);

QPalette lightPalette();
QPalette darkPalette();

// The desktop's colour-scheme preference, from the settings portal when there is one.
class DesktopColorScheme : public QObject {
  Q_OBJECT

 public:
  enum class Preference { none, dark, light };
  explicit DesktopColorScheme(QObject* parent = nullptr);
  // Asks the portal once (asynchronously) and listens for its changes.
  void watchPortal();
  Preference preference() const { return preference_; }
  void setPreference(Preference preference);

 Q_SIGNALS:
  void changed();

 private Q_SLOTS:
  void portalSettingChanged(const QString& space, const QString& key, const QDBusVariant& value);

 private:
  Preference preference_ = Preference::none;
};

class AppearanceController : public QObject {
  Q_OBJECT

 public:
  using ApplyTheme = std::function<void(HostTheme)>;
  using ApplyIconStyle = std::function<void(session::ReaderIconStyle)>;

  // Reads both keys; applies and writes nothing.
  AppearanceController(std::shared_ptr<settings::SettingsStore> defaults, ApplyTheme apply,
                       ApplyIconStyle applyIconStyle, QObject* parent = nullptr);

  HostTheme theme() const { return theme_; }
  session::ReaderIconStyle iconStyle() const { return iconStyle_; }
  // Applies the current theme, then the current icon style.
  void start();
  // Stores and applies, also when the value is the current one. A choice the store cannot write
  // is not made (the store reports the failure): the theme stays and themeChanged gives it again,
  // so the menus spring back.
  void select(HostTheme theme);
  void selectIconStyle(session::ReaderIconStyle style);

 Q_SIGNALS:
  void themeChanged(HostTheme theme);

 private:
  bool store(std::string_view key, std::string_view value);

  std::shared_ptr<settings::SettingsStore> defaults_;
  ApplyTheme apply_;
  ApplyIconStyle applyIconStyle_;
  HostTheme theme_;
  session::ReaderIconStyle iconStyle_;
};

// Puts the theme on the whole application: Fusion with the reader's buttons
// (ui::ReaderButtonStyle) and the light or dark palette; automatic
// takes the desktop's preference, else the platform palette's lightness. True when dark.
bool applyThemeToApplication(HostTheme theme, const DesktopColorScheme& desktop);
// The icon theme the interface draws its symbols from (Adwaita, installed by the install step).
void useInstalledIconTheme();

}  // namespace tarnwick::app
