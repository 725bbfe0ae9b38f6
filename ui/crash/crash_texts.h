// The crash and diagnostics windows' texts in the selected interface language (the "crash" string
// tables, language as HostL10n selects it), as Qt strings.
#pragma once

#include <QString>

#include <string_view>

namespace tarnwick::ui {

QString crashText(std::string_view key);
QString crashText(std::string_view key, const QString& argument);
// The consent's second paragraph: where access and deletion requests go — the support address,
// or, in a build without one, the developer.
QString crashConsentDetails(std::string_view supportAddress);

}  // namespace tarnwick::ui
