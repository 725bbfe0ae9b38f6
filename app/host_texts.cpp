/*
 * Fetches each text from the shell's localisation and branding and converts it to a QString.
 * Nothing is cached here: after a change of language the caller must ask again and set the result,
 * as ReaderWindow::retranslate() does.
 */
#include "app/host_texts.h"

#include "ui/qt_text.h"

#include <string>

#include "shell/host_branding.h"
#include "shell/host_l10n.h"
#include "shell/language_controller.h"

namespace tarnwick::app {

namespace {

using ui::qs;


}  // namespace

QString hostText(std::string_view key) { return qs(shell::HostL10n::render(key)); }

QString hostText(std::string_view key, const QString& argument) {
  // toStdString() hands the argument over in UTF-8.
  return qs(shell::HostL10n::render(key, {argument.toStdString()}));
}

QString displayName() { return qs(shell::HostBranding::displayName()); }
QString readerWindowTitle() { return qs(shell::windowTitle(shell::WindowKind::reader)); }
QString trayTooltip() { return qs(shell::HostBranding::trayTooltip()); }
QString showTitle() { return qs(shell::HostBranding::showTitle()); }
QString hideTitle() { return qs(shell::HostBranding::hideTitle()); }
QString quitTitle() { return qs(shell::HostBranding::quitTitle()); }

}  // namespace tarnwick::app
