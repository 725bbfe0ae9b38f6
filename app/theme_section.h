// The application's own section at the top of the settings window's Appearance tab, under the
// header "Theme": the theme (Light, Dark, Auto; "host.appearance.theme") and the button icons
// (Classic, Playful; "host.appearance.iconStyle") with a note on each, over the appearance
// controller; texts follow the interface language. UI thread only.
#pragma once

class QWidget;

namespace tarnwick::shell {
class HostLanguageController;
}

namespace tarnwick::app {

class AppearanceController;

QWidget* themeSection(AppearanceController& appearance, shell::HostLanguageController& language, QWidget* parent);

}  // namespace tarnwick::app
