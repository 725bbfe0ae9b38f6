// The application's own texts, in the interface language, and the branded titles. Every text is
// its English key; this is the one place the application's windows, menus and status item get
// them from, so the language controller and the branding texts plug in here.
#pragma once

#include <QString>

#include <string_view>

namespace tarnwick::app {

// `key` rendered in the selected interface language; "%@" filled with `argument` when given.
QString hostText(std::string_view key);
QString hostText(std::string_view key, const QString& argument);

// The display name ("Tarnwick").
QString displayName();
// The reader window's title: the display name with the beta mark ("%@ Beta").
QString readerWindowTitle();
// The status item's tooltip and its menu titles.
QString trayTooltip();
QString showTitle();
QString hideTitle();
QString quitTitle();

}  // namespace tarnwick::app
