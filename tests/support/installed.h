// What the test command installs (scripts/install-deps.sh test) or fetches (scripts/fetch-freedict-tei.sh):
// a test that lacks it skips on a developer's machine without it, and fails under CI=true, where the
// test command has installed it, so that a missing install step shows as a failure, never as a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tarnwick::testing {

inline bool runningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace tarnwick::testing

// WHY is streamed like a GoogleTest message (`TARNWICK_SKIP_OUTSIDE_CI(name << " is missing");`).
// It returns from the calling function, as GTEST_SKIP() does.
#define TARNWICK_SKIP_OUTSIDE_CI(why)                                                          \
  do {                                                                                         \
    if (::tarnwick::testing::runningInCi()) {                                                  \
      GTEST_FAIL() << why << " (under CI=true the test command must have installed it)";       \
    }                                                                                          \
    GTEST_SKIP() << why;                                                                       \
  } while (false)
