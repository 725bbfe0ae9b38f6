// How long a test waits for a condition before it gives up. Tests wait for conditions, never for
// fixed times; this bound only keeps a hung test from hanging the suite, so it is long enough for
// a loaded 2-core machine running other suites at the same time. A passing test never reaches it.
#pragma once

#include <chrono>

namespace tarnwick::testing {

inline constexpr std::chrono::seconds kWaitLimit{180};

}  // namespace tarnwick::testing
