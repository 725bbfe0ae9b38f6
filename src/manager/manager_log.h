// Where the manager writes: the library's indexing log ("[add]", "[remove]" lines) and the
// console lines of a failed registry restore or group load.
#pragma once

#include <string>
#include <string_view>

#include "l10n/indexing_log.h"
#include "runtime/log.h"
#include "text/unicode.h"

namespace tarnwick::manager {

// The one indexing log, shared with the indexing policy and the indexing settings.
inline const runtime::Logger& indexingLog() { return l10n::indexingLog(); }

// Text from a dictionary or a file name as a log line carries it: on that one line, its control
// and direction characters made visible (a title cannot start a line of its own or turn the rest
// of one around).
inline std::string logged(std::string_view text) { return text::visibleControls(text); }

inline const runtime::Logger& consoleLog() {
  static const runtime::Logger& log = *new runtime::Logger("com.vantor.Pewterbook", "DictMgr");
  return log;
}

}  // namespace tarnwick::manager
