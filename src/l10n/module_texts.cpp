#include <unicode/locid.h>

#include "l10n/indexing_log.h"
#include "l10n/module_l10n.h"

namespace tarnwick::l10n {

std::string defaultLocaleName() { return icu::Locale::getDefault().getName(); }

const runtime::Logger& indexingLog() {
  static const runtime::Logger& log = *new runtime::Logger("com.vantor.Pewterbook", "indexing");
  return log;
}

}  // namespace tarnwick::l10n
