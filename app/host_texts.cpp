#include "app/host_texts.h"

#include <string>

#include "l10n/placeholders.h"

namespace tarnwick::app {

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string render(std::string_view key, std::span<const l10n::Argument> arguments) {
  // The English key until the host's string tables are wired in.
  return arguments.empty() ? std::string(key) : l10n::substitutePlaceholders(key, arguments);
}

}  // namespace

QString hostText(std::string_view key) { return qs(render(key, {})); }

QString hostText(std::string_view key, const QString& argument) {
  const l10n::Argument args[] = {argument.toStdString()};
  return qs(render(key, args));
}

QString displayName() { return QStringLiteral("Tarnwick"); }
QString readerWindowTitle() { return hostText("%@ Beta", displayName()); }
QString trayTooltip() {
  return hostText("%@ \u2014 click to show or hide the window, right-click for the menu", displayName());
}
QString showTitle() { return hostText("Show %@", displayName()); }
QString hideTitle() { return hostText("Hide %@", displayName()); }
QString quitTitle() { return hostText("Quit %@", displayName()); }

}  // namespace tarnwick::app
