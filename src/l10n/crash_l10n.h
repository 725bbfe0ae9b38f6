// The interface texts of the crash review window and the diagnostics window, and their menu
// commands. Keys are the English texts; the tables live in <l10n folder>/crash/. The diagnostic
// report's own text and the diagnostics log are English and never go through here.
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct CrashTexts {
  static constexpr std::string_view folder = "crash";
};
using CrashL10n = ModuleL10n<CrashTexts>;

}  // namespace tarnwick::l10n
