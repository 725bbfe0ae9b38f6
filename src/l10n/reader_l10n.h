// The interface texts of the reader: every label, menu title, message and status line of the
// reader's interface. Keys are the English texts; the tables live in <l10n folder>/reader/.
// A missing table folder is no error (the texts show in English).
#pragma once

#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

struct ReaderTexts {
  static constexpr std::string_view folder = "reader";
};
using ReaderL10n = ModuleL10n<ReaderTexts>;
using ReaderLocalizer = BoundLocalizer<ReaderL10n>;

}  // namespace tarnwick::l10n
