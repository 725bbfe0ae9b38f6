// The crash and diagnostics windows' texts in the selected interface language (the "crash" string
// tables, language as HostL10n selects it), as Qt strings.
#pragma once

#include <QString>

#include <string_view>

namespace tarnwick::ui {

QString crashText(std::string_view key);
QString crashText(std::string_view key, const QString& argument);

}  // namespace tarnwick::ui
