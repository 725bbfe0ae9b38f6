// The interface texts of the settings window, its panes, the backup, help and about windows.
// Keys are the English texts; the tables live in <l10n folder>/settings/.
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct SettingsTexts {
  static constexpr std::string_view folder = "settings";
};
using SettingsL10n = ModuleL10n<SettingsTexts>;

}  // namespace tarnwick::l10n
