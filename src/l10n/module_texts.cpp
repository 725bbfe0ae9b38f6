/*
 * Gives the name of ICU's default locale, prepares text for log lines and hands out one shared
 * logger.
 */
#include <unicode/locid.h>

#include <string>
#include <string_view>

#include "l10n/indexing_log.h"
#include "l10n/module_l10n.h"
#include "text/unicode.h"

namespace tarnwick::l10n {

std::string defaultLocaleName() { return icu::Locale::getDefault().getName(); }

std::string logged(std::string_view text) { return text::visibleControls(text); }

const runtime::Logger& indexingLog() {
  // The logger is never deleted, so code running during static destruction can still use it.
  static const runtime::Logger& log = *new runtime::Logger("com.vantor.Pewterbook", "indexing");
  return log;
}

}  // namespace tarnwick::l10n
