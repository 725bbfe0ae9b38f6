/*
 * Turns the stored theme and the desktop's colour preference into the application's palette.
 * AppearanceController reads the stored theme and icon style when constructed, applies them in
 * start(), and afterwards writes each choice to the store before applying it through its
 * callbacks. DesktopColorScheme holds the preference read from the desktop portal over D-Bus and
 * emits changed() when it differs. applyThemeToApplication() combines the two, and its first call
 * must come before other code replaces the application palette, because it keeps that palette as
 * the platform's own.
 */
#include "app/appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QIcon>
#include <QStyle>

#include "ui/reader/reader_button_style.h"

namespace tarnwick::app {

namespace {

// A null store reads like a missing key, so the callers need only one fallback.
std::optional<std::string> storedText(const settings::SettingsStore* store, std::string_view key) {
  return store ? store->text(key) : std::nullopt;
}

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";

// The portal wraps the value in one or two variants.
uint unwrap(QVariant value) {
  // The exact type check ends the loop at the first value that is not itself a D-Bus variant,
  // whatever the nesting depth.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  // A value that is not a number becomes 0, which preferenceOf() maps to none.
  return value.toUInt();
}

// Values other than 1 and 2, 0 included, mean no preference; the automatic theme then goes by the
// platform palette.
DesktopColorScheme::Preference preferenceOf(uint value) {
  return value == 1 ? DesktopColorScheme::Preference::dark
                    : value == 2 ? DesktopColorScheme::Preference::light : DesktopColorScheme::Preference::none;
}

}  // namespace

std::string_view rawValue(HostTheme theme) noexcept {
  switch (theme) {
    case HostTheme::light: return "light";
    case HostTheme::dark: return "dark";
    case HostTheme::automatic: return "auto";
  }
  return "auto";
}

// Strict and case-sensitive: "Dark" gives nothing here, whereas readTheme() turns unknown text
// into automatic.
std::optional<HostTheme> themeFromRawValue(std::string_view text) noexcept {
  if (text == "light") return HostTheme::light;
  if (text == "dark") return HostTheme::dark;
  if (text == "auto") return HostTheme::automatic;
  return std::nullopt;
}

HostTheme readTheme(const settings::SettingsStore* store) {
  const auto text = storedText(store, kThemeKey);
  if (text == "light") return HostTheme::light;
  if (text == "dark") return HostTheme::dark;
  return HostTheme::automatic;
}

// Only the exact text "classic" selects classic; a null store, a missing key or other text gives
// playful.
session::ReaderIconStyle readIconStyle(const settings::SettingsStore* store) {
  return storedText(store, kIconStyleKey) == "classic" ? session::ReaderIconStyle::classic
                                                       : session::ReaderIconStyle::playful;
}

namespace {

// A palette from its few colours; the rest follow the text colour with alpha (secondary texts) or
// Fusion's own derivation from the window and button colours.
struct PaletteColors {
  // Both palettes fill these fields by position, so reordering them would swap colours without a
  // compile error.
  QColor window, base, alternateBase, button, text, brightText, toolTipBase, link, mid;
};

QPalette makePalette(const PaletteColors& c) {
  QPalette p(c.button, c.window);  // Fusion derives light, midlight, dark and shadow from these
  // The text colour at reduced opacity: 0x80 is 128 of 255, about 50%, and 0x70 below is 112,
  // about 44%.
  const QColor secondary(c.text.red(), c.text.green(), c.text.blue(), 0x80);
  const QColor disabled(c.text.red(), c.text.green(), c.text.blue(), 0x70);
  p.setColor(QPalette::WindowText, c.text);
  p.setColor(QPalette::Base, c.base);
  p.setColor(QPalette::AlternateBase, c.alternateBase);
  p.setColor(QPalette::Text, c.text);
  p.setColor(QPalette::ButtonText, c.text);
  p.setColor(QPalette::BrightText, c.brightText);
  p.setColor(QPalette::ToolTipBase, c.toolTipBase);
  p.setColor(QPalette::ToolTipText, c.text);
  p.setColor(QPalette::PlaceholderText, secondary);
  p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));  // the accent
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, c.link);
  p.setColor(QPalette::Mid, c.mid);
  // Must follow the calls above: setColor() without a group sets every group and would overwrite
  // these disabled colours.
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  return p;
}

}  // namespace

QPalette lightPalette() {
  return makePalette({QColor(0xf6, 0xf5, 0xf4), Qt::white, QColor(0xee, 0xee, 0xec), QColor(0xed, 0xed, 0xeb),
                      QColor(0x1f, 0x1f, 0x22), Qt::red, Qt::white, QColor(0x1c, 0x71, 0xd8), QColor(0xc0, 0xbf, 0xbc)});
}

QPalette darkPalette() {
  return makePalette({QColor(0x24, 0x24, 0x24), QColor(0x1e, 0x1e, 0x1e), QColor(0x2a, 0x2a, 0x2a),
                      QColor(0x33, 0x33, 0x33), QColor(0xf0, 0xf0, 0xf0), QColor(0xff, 0x7b, 0x63),
                      QColor(0x30, 0x30, 0x30), QColor(0x78, 0xae, 0xed), QColor(0x30, 0x30, 0x30)});
}

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent) {}

void DesktopColorScheme::setPreference(Preference preference) {
  // The portal's first reply and its later signals both end here; a repeated value causes no new
  // palette.
  if (preference_ == preference) return;
  preference_ = preference;
  Q_EMIT changed();
}

void DesktopColorScheme::watchPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the read, so a change made while the read is under way is not missed. The
  // slot is matched by its signature text at run time, so renaming it must be done here too.
  bus.connect(kPortalService, kPortalPath, kPortalInterface, "SettingChanged", this,
              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, "Read");
  read << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
  // Asynchronous with a 2000 ms limit, so a slow portal does not hold up the start.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QVariant> reply = *call;
    if (reply.isError()) return;  // no portal, or no such setting: the palette decides
    setPreference(preferenceOf(unwrap(reply.value())));
  });
}

// The portal signals changes of other settings too, so both the namespace and the key must match.
void DesktopColorScheme::portalSettingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
  if (space == QLatin1String(kAppearanceNamespace) && key == QLatin1String(kColorSchemeKey)) {
    setPreference(preferenceOf(unwrap(value.variant())));
  }
}

// Reading the settings relies on defaults_ being declared before theme_ and iconStyle_. Nothing is
// applied here: AppDelegate's theme callback calls appearance(), whose pointer is still null
// during construction, and would create another controller.
AppearanceController::AppearanceController(std::shared_ptr<settings::SettingsStore> defaults, ApplyTheme apply,
                                           ApplyIconStyle applyIconStyle, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      apply_(std::move(apply)),
      applyIconStyle_(std::move(applyIconStyle)),
      theme_(readTheme(defaults_.get())),
      iconStyle_(readIconStyle(defaults_.get())) {}

void AppearanceController::start() {
  if (apply_) apply_(theme_);
  if (applyIconStyle_) applyIconStyle_(iconStyle_);
}

bool AppearanceController::store(std::string_view key, std::string_view value) {
  // Without a store the choice counts as stored and lasts as long as this controller.
  return !defaults_ || static_cast<bool>(defaults_->set(std::string(key), std::string(value)));
}

void AppearanceController::select(HostTheme theme) {
  if (!store(kThemeKey, rawValue(theme))) {
    Q_EMIT themeChanged(theme_);  // the choice is not made: the menus show the stored theme again
    return;
  }
  // Set before apply_ runs, because AppDelegate's callback reads the theme back through theme().
  theme_ = theme;
  if (apply_) apply_(theme);
  Q_EMIT themeChanged(theme);
}

void AppearanceController::selectIconStyle(session::ReaderIconStyle style) {
  // A failed write leaves the current style in place.
  if (!store(kIconStyleKey, style == session::ReaderIconStyle::classic ? "classic" : "playful")) return;
  iconStyle_ = style;
  if (applyIconStyle_) applyIconStyle_(style);
}

bool applyThemeToApplication(HostTheme theme, const DesktopColorScheme& desktop) {
  // Initialised once, on the first call; later calls would otherwise read back the palette set
  // below.
  static QPalette platform = [] {
    // The platform theme's own palette, taken before we replace it.
    return QApplication::palette();
  }();
  bool dark = false;
  switch (theme) {
    case HostTheme::light: dark = false; break;
    case HostTheme::dark: dark = true; break;
    case HostTheme::automatic:
      switch (desktop.preference()) {
        case DesktopColorScheme::Preference::dark: dark = true; break;
        case DesktopColorScheme::Preference::light: dark = false; break;
        // With no preference, the platform's window colour decides: #242424 has lightness 36 and
        // gives dark, #f6f5f4 has 245 and gives light.
        case DesktopColorScheme::Preference::none: dark = platform.color(QPalette::Window).lightness() < 128; break;
      }
      break;
  }
  ui::useReaderButtonStyle();
  QApplication::setPalette(dark ? darkPalette() : lightPalette());
  return dark;
}

void useInstalledIconTheme() {
  // A theme the desktop has named is kept; only an empty name or the bare hicolor base is
  // replaced.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
  // Set in either case, so icons that the chosen theme lacks can still be found.
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

}  // namespace tarnwick::app
