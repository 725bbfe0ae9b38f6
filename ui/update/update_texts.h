// The update screens' texts: English keys from the "update" tables, rendered in the interface
// language (shell::HostL10n::renderModule), as Qt strings.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>

namespace tarnwick::ui {

QString updateText(const char* key);
QString updateText(const char* key, const QString& argument);

}  // namespace tarnwick::ui
