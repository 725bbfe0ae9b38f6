/*
 * Finds the run's crash folder, installs the crash handler there, and in test builds can crash the
 * process on purpose. setUpCrashCapture() reads argv itself, resolves the data folder and passes
 * it to crashRootFor(), whose result leads to the raw record folder. The substitute report
 * receiver and the deliberate crashes both depend on testHooksEnabled().
 */
#include "app/crash_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/resolved_folder.h"
#include "crash/crash_capture.h"
#include "crash/crash_config.h"
#include "crash/crash_controller.h"
#include "shell/build_identity.h"
#include "shell/environment.h"

namespace tarnwick::app {
namespace fs = std::filesystem;

std::optional<fs::path> crashRootFor(const std::optional<fs::path>& dataFolder) {
  const auto bundleID = shell::BuildIdentity::current().bundleID.value_or(std::string(shell::BuildIdentity::kReleaseID));
  return crash::crashRoot(dataFolder, shell::Environment::process().dataHome(), bundleID);
}

void setUpCrashCapture(int argc, char** argv) {
  std::optional<fs::path> data;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The loop runs on after a match, so the last --data wins. In the other spelling,
    // "--data=/tmp/x" loses its first 7 characters and leaves "/tmp/x".
    if (argument == "--data" && i + 1 < argc) data = argv[i + 1];
    else if (argument.rfind("--data=", 0) == 0) data = std::string(argument.substr(7));
  }
  if (data) data = base::resolvedFolder(*data);  // the folder the window resolves it to
  if (const auto root = crashRootFor(data)) crash::installCrashCapture(crash::rawFolder(*root));
}

void finishCrashCapture() { crash::finishCrashCapture(); }

bool testHooksEnabled() {
#ifdef TARNWICK_TEST_HOOKS
  const char* value = std::getenv("TARNWICK_TEST_HOOKS");
  return value && std::string_view(value) == "1";
#else
  return false;
#endif
}

std::optional<crash::HostCrashDestination> crashDestinationOfThisRun() {
  if (testHooksEnabled()) {
    if (const char* receiver = std::getenv("TARNWICK_TEST_CRASH_RECEIVER")) {
      return crash::HostCrashDestination::configured(std::string(receiver), std::nullopt);
    }
  }
  return crash::HostCrashDestination::bundled(shell::BuildIdentity::current().isDevelopment(), crash::config::kCrashReportDSN);
}

bool isTestCrashKind(const std::string& kind) {
  return testHooksEnabled() &&
         (kind == "segv" || kind == "abort" || kind == "bus" || kind == "thread-exception" || kind == "stack-overflow");
}

namespace {
// Overflows the stack on purpose (a test's crash): the depth lives in the frames, never ends.
volatile bool keepRecursing = true;
[[gnu::noinline]] int recurse(int depth) {
  // The volatile kilobyte makes each frame large, and adding padding[0] after the call keeps it
  // from becoming a tail call that would reuse the frame.
  volatile char padding[1024];
  padding[0] = static_cast<char>(depth);
  if (!keepRecursing) return padding[0];
  return recurse(depth + 1) + padding[0];
}
}  // namespace

void crashForTest(const std::string& kind) {
  if (isTestCrashKind(kind)) {
    if (kind == "segv") *static_cast<volatile int*>(nullptr) = 1;
    if (kind == "abort") std::abort();
    if (kind == "bus") {
      char name[] = "/tmp/tarnwick-bus-XXXXXX";
      const int fd = ::mkstemp(name);
      ::unlink(name);
      (void)::ftruncate(fd, 8192);
      // The mapping covers 8192 bytes of file; once the file is cut to 0, offset 4096 has nothing
      // behind it and the read raises SIGBUS.
      auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
      (void)::ftruncate(fd, 0);
      (void)bytes[4096];
    }
    if (kind == "thread-exception") {
      // An exception leaving a thread's function calls std::terminate, so join() does not return.
      std::thread worker([] { throw std::runtime_error("escaped on purpose"); });
      worker.join();
    }
    if (kind == "stack-overflow") recurse(0);
  }
  // Reached for an unknown kind or with the hooks off; ends at once without running destructors or
  // atexit handlers.
  std::_Exit(70);
}

}  // namespace tarnwick::app
