// The application's lifecycle log: start, quit, signals, the first article shown.
#pragma once

#include "runtime/log.h"

namespace tarnwick::app {

inline const runtime::Logger& lifecycleLog() {
  static const runtime::Logger& logger = *new runtime::Logger("org.tarnwick.app", "lifecycle");
  return logger;
}

}  // namespace tarnwick::app
