/*
 * Renders keys from the "update" module, passing the argument as a UTF-8 std::string and turning
 * the result back into a QString.
 */
#include "ui/update/update_texts.h"

#include <vector>

#include "shell/host_l10n.h"

namespace tarnwick::ui {

QString updateText(const char* key) {
  return QString::fromStdString(shell::HostL10n::renderModule("update", key));
}

QString updateText(const char* key, const QString& argument) {
  const std::vector<l10n::Argument> arguments{argument.toStdString()};
  return QString::fromStdString(shell::HostL10n::renderModule("update", key, arguments));
}

}  // namespace tarnwick::ui
