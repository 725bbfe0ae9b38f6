// Where the manager writes: the library's indexing log ("[add]", "[remove]" lines) and the
// console lines of a failed registry restore or group load.
#pragma once

#include <string>
#include <string_view>

#include "l10n/indexing_log.h"
#include "runtime/log.h"

namespace tarnwick::manager {

// The one indexing log, shared with the indexing policy and the indexing settings.
inline const runtime::Logger& indexingLog() { return l10n::indexingLog(); }

// Text from a dictionary, a file name or a reason as a log line carries it (l10n/indexing_log.h).
using l10n::logged;

inline const runtime::Logger& consoleLog() {
  static const runtime::Logger& log = *new runtime::Logger("com.vantor.Pewterbook", "DictMgr");
  return log;
}

}  // namespace tarnwick::manager
