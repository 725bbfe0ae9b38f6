#include "ui/crash/crash_texts.h"

#include "l10n/crash_l10n.h"
#include "shell/host_l10n.h"

namespace tarnwick::ui {

QString crashText(std::string_view key) {
  return QString::fromStdString(l10n::CrashL10n::render(key, {}, shell::HostL10n::selectedLanguage()));
}

QString crashText(std::string_view key, const QString& argument) {
  const l10n::Argument arguments[] = {l10n::Argument(argument.toStdString())};
  return QString::fromStdString(l10n::CrashL10n::render(key, arguments, shell::HostL10n::selectedLanguage()));
}

}  // namespace tarnwick::ui
