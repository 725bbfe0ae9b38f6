// Crash capture for the program: where its crash folder is, the set-up call at the top of main,
// and (test builds only) the switch that crashes the program on purpose.
//
// setUpCrashCapture(argc, argv): before anything else, finds the crash folder of this run (with
// --data DIR: DIR/CrashReports; else $XDG_DATA_HOME/<bundle identifier>/CrashReports) and installs
// the signal handler with its raw record file in "raw" (crash/crash_capture.h). The next start's
// crash controller recovers the record into "pending". finishCrashCapture() at a clean end.
//
// Test builds (TARNWICK_TEST_HOOKS, set when the tests are built) also honour, only while the
// environment variable TARNWICK_TEST_HOOKS is "1":
//   --crash-for-test=KIND  once the application has started, crash on purpose: segv (a write
//       through a null pointer), abort, bus (a read from a mapped file cut short), thread-exception
//       (a C++ exception escaping a thread), stack-overflow;
//   TARNWICK_TEST_CRASH_RECEIVER=URL  the crash destination is the loopback test receiver at URL
//       (accepted only as http://127.0.0.1:PORT/api/1/envelope/).
// A user's build without tests has neither; with tests, neither acts without the variable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "crash/crash_destination.h"

namespace tarnwick::app {

std::optional<std::filesystem::path> crashRootFor(const std::optional<std::filesystem::path>& dataFolder);
void setUpCrashCapture(int argc, char** argv);
void finishCrashCapture();

// The crash destination of this run: the build's (none in the Debian build), or in a test build
// the loopback receiver named by TARNWICK_TEST_CRASH_RECEIVER.
std::optional<crash::HostCrashDestination> crashDestinationOfThisRun();

// Test builds with TARNWICK_TEST_HOOKS=1 only: whether `kind` names a crash; crashForTest() does it.
bool testHooksEnabled();
bool isTestCrashKind(const std::string& kind);
[[noreturn]] void crashForTest(const std::string& kind);

}  // namespace tarnwick::app
