// The interface texts of the library and index side: the index type labels and the indexing
// status line. Keys are the English texts; the tables live in <l10n folder>/library/.
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct LibraryTexts {
  static constexpr std::string_view folder = "library";
};
using LibraryL10n = ModuleL10n<LibraryTexts>;
using LibraryLocalizer = BoundLocalizer<LibraryL10n>;

}  // namespace tarnwick::l10n
