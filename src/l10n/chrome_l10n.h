// The interface texts of the reader's chrome around the article: the find bar, the controls bar,
// the dictionary ribbon and strip toggle, the link menu's actions and the dark colours sheet.
// Keys are the English texts; the tables live in <l10n folder>/chrome/.
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct ChromeTexts {
  static constexpr std::string_view folder = "chrome";
};
using ChromeL10n = ModuleL10n<ChromeTexts>;

}  // namespace tarnwick::l10n
