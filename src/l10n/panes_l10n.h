// The interface texts of the settings panes that manage the library and its indexes (the Library
// pane with its sheets, the Indexing pane). Keys are the English texts; the tables live in
// <l10n folder>/panes/.
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct PanesTexts {
  static constexpr std::string_view folder = "panes";
};
using PanesL10n = ModuleL10n<PanesTexts>;

}  // namespace tarnwick::l10n
