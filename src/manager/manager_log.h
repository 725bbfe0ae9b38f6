// Where the manager writes: the library's indexing log ("[add]", "[remove]" lines) and the
// console lines of a failed registry restore or group load.
#pragma once

#include "runtime/log.h"

namespace tarnwick::manager {

inline const runtime::Logger& indexingLog() {
  static const runtime::Logger log("com.vantor.Pewterbook", "indexing");
  return log;
}

inline const runtime::Logger& consoleLog() {
  static const runtime::Logger log("com.vantor.Pewterbook", "DictMgr");
  return log;
}

}  // namespace tarnwick::manager
