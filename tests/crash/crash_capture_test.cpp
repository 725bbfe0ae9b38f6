// The crash handler in a forked child that crashes on purpose (on the main thread, and by stack
// overflow on a task pool's worker and on a ThreadExecutor's thread): the child dies of its
// signal, the raw record it left holds no path, and recovery turns it into one sanitised report and deletes
// it. Damaged raw records are refused without being read past their size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "crash/crash_capture.h"
#include "crash/crash_recovery.h"
#include "runtime/task_pool.h"
#include "runtime/thread_executor.h"
#include "temp_dir.h"

namespace tarnwick::crash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

enum class Crash { segv, abort, bus, escapedException, fpe, overflow, poolWorkerOverflow, executorOverflow };

// Being volatile, the flag is reread on each call, so the compiler cannot assume that the
// recursion never ends.
volatile bool keepRecursing = true;  // never cleared: the recursion overflows the stack
// Each call keeps a frame of at least 1 KiB, so an 8 MiB stack is gone within 8,192 calls. The
// addition after the inner call keeps it from becoming a tail call, which could run as a loop in
// constant stack.
[[gnu::noinline]] int recurse(int depth) {
  volatile char padding[1024];
  padding[0] = static_cast<char>(depth);
  if (!keepRecursing) return padding[0];
  return recurse(depth + 1) + padding[0];
}

// A case that fails to kill the process falls through to exit status 3, which the parent reports
// as an exit and not a signal.
[[noreturn]] void crash(Crash kind, const fs::path& scratch) {
  switch (kind) {
    case Crash::segv: *static_cast<volatile int*>(nullptr) = 1; break;
    case Crash::abort: std::abort();
    case Crash::bus: {
      // A mapped file cut short under the mapping: the classic SIGBUS.
      const int fd = ::open((scratch / "mapped").c_str(), O_RDWR | O_CREAT, 0600);
      (void)::ftruncate(fd, 8192);
      // The address stays mapped after the file is cut to 0, but no file data backs it any more,
      // so the read raises SIGBUS and not SIGSEGV.
      auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
      (void)::ftruncate(fd, 0);
      (void)bytes[4096];
      break;
    }
    case Crash::escapedException: {
      // An exception leaving a thread's function calls std::terminate, which aborts by default,
      // hence SIGABRT. Thrown on the main thread it would pass through GoogleTest, which by
      // default catches exceptions from a test body.
      std::thread worker([] { throw std::runtime_error("escaped"); });
      worker.join();
      break;
    }
    // Raised directly because an integer division by zero does not trap on every processor,
    // AArch64 among them.
    case Crash::fpe: ::raise(SIGFPE); break;
    // A handler cannot run on an exhausted stack, and an alternate signal stack belongs to a
    // single thread. The three overflow cases therefore each test a different thread's setup.
    case Crash::overflow: recurse(0); break;
    case Crash::poolWorkerOverflow: {
      runtime::TaskPool pool(1);
      // join() keeps the main thread, and with it the pool, in place while the worker recurses.
      pool.submit(runtime::TaskPriority::utility, [](std::stop_token) { recurse(0); }).join();
      break;
    }
    case Crash::executorOverflow: {
      runtime::ThreadExecutor executor;
      executor.post([] { recurse(0); });
      for (;;) ::pause();  // until the executor's thread brings the process down
    }
  }
  ::_exit(3);
}

// One way to crash, the signal the parent must see, and the exception type the stored report must
// carry. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct CrashCase {
  Crash kind;
  int signal;
  const char* type;
  const char* name;
};

class CrashCapture : public ::testing::TestWithParam<CrashCase> {
 protected:
  // Must stay ahead of raw, whose initialiser uses it. It is created before the fork, so parent
  // and child work in the same directory.
  testing::TempDir temp;
  fs::path raw = temp / "CrashReports" / "raw";
};

TEST_P(CrashCapture, ChildDiesOfItsSignalAndTheNextStartStoresOneReport) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Installed after the fork, so the parent's signal handling is untouched. Status 2 means the
    // installation failed, 3 that the crash did not happen. _exit skips destructors and exit
    // handlers, so the child cannot remove the directory the parent still needs.
    if (!installCrashCapture(raw)) ::_exit(2);
    crash(GetParam().kind, temp.path());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);

  std::vector<fs::path> records(fs::directory_iterator(raw), fs::directory_iterator{});
  ASSERT_EQ(records.size(), 1u);
  std::ifstream in(records[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A record has one fixed size, however many frames and images it holds.
  EXPECT_EQ(bytes.size(), sizeof(RawCrashRecord));
  for (const char* text : {"/usr", "/lib", "/tmp", temp.path().c_str(), ".so"}) {
    EXPECT_EQ(bytes.find(text), std::string::npos) << "the raw record names " << text;
  }

  // The parent now plays the next start: the child is dead, so nobody holds its record any more.
  HostCrashStore store(temp / "CrashReports" / "pending");
  const RecoveryResult result = recoverRawRecords(raw, store);
  EXPECT_EQ(result.captured, 1);
  EXPECT_EQ(result.failed, 0);
  EXPECT_TRUE(fs::is_empty(raw)) << "the raw record is deleted once stored";
  const auto reports = store.read(HostCrashStore::Clock::now());
  ASSERT_EQ(reports.size(), 1u);
  const json event = json::parse(reports[0].event);
  EXPECT_EQ(event["exception"]["values"][0]["type"], GetParam().type);
  EXPECT_EQ(event["platform"], "native");
  const json& images = event["debug_meta"]["images"];
  ASSERT_FALSE(images.empty()) << "the test program and its libraries carry build ids";
  EXPECT_EQ(images[0]["type"], "elf");
#if defined(__x86_64__)
  EXPECT_EQ(images[0]["arch"], "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(images[0]["arch"], "aarch64");
#endif
  const json& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_FALSE(frames.empty());
  // Frames run from the outermost call to the innermost, so the crashing one is last.
  EXPECT_TRUE(frames.back().contains("image_addr")) << "the crashing frame lies in a known image";
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashCapture,
                         ::testing::Values(CrashCase{Crash::segv, SIGSEGV, "SIGSEGV", "segv"},
                                           CrashCase{Crash::abort, SIGABRT, "SIGABRT", "abort"},
                                           CrashCase{Crash::bus, SIGBUS, "SIGBUS", "bus"},
                                           CrashCase{Crash::escapedException, SIGABRT, "SIGABRT", "escapedException"},
                                           CrashCase{Crash::fpe, SIGFPE, "SIGFPE", "fpe"},
                                           CrashCase{Crash::overflow, SIGSEGV, "SIGSEGV", "stackOverflow"},
                                           CrashCase{Crash::poolWorkerOverflow, SIGSEGV, "SIGSEGV", "poolWorkerStackOverflow"},
                                           CrashCase{Crash::executorOverflow, SIGSEGV, "SIGSEGV", "executorStackOverflow"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashRecovery, ALiveRunsRecordFileIsLeftAlone) {
  testing::TempDir temp;
  const fs::path raw = temp / "raw";
  fs::create_directories(raw);
  const int fd = ::open((raw / "1-1.crash").c_str(), O_WRONLY | O_CREAT, 0600);
  // The lock lasts as long as fd stays open, which is why it is closed only after the checks.
  // flock conflicts between separate opens even within one process, so recovery meets it here as
  // it would another run's. Both files are empty; the lock alone decides which one survives.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::ofstream(raw / "2-2.crash");  // a clean run's leftover: empty, nobody holds it
  HostCrashStore store(temp / "pending");
  const auto result = recoverRawRecords(raw, store);
  // Removing an empty leftover counts neither as captured nor as failed.
  EXPECT_EQ(result.captured + result.failed, 0);
  EXPECT_TRUE(fs::exists(raw / "1-1.crash"));
  EXPECT_FALSE(fs::exists(raw / "2-2.crash"));
  ::close(fd);
}

TEST(CrashRecovery, DamagedAndTruncatedRecordsAreDeletedUnstored) {
  testing::TempDir temp;
  const fs::path raw = temp / "raw";
  fs::create_directories(raw);
  RawCrashRecord record;
  std::memcpy(record.magic, kRawRecordMagic, sizeof record.magic);
  record.version = kRawRecordVersion;
  record.size = sizeof record;
  record.signal = SIGSEGV;
  record.frameCount = 0xFFFFFFFF;  // counts beyond the arrays are clamped
  record.imageCount = 0xFFFFFFFF;
  record.images[0].buildIDSize = 0xFFFFFFFF;
  // Writes only the first size bytes of the record, so sizeof record - 1 leaves a file one byte
  // short.
  const auto put = [&](const std::string& name, const RawCrashRecord& value, std::size_t size) {
    std::ofstream(raw / name, std::ios::binary).write(reinterpret_cast<const char*>(&value), static_cast<std::streamsize>(size));
  };
  put("truncated.crash", record, sizeof record - 1);
  // Each refused variant differs from the accepted record in one respect only: length, magic or
  // version.
  RawCrashRecord foreign = record;
  foreign.magic[0] = 'X';
  put("foreign.crash", foreign, sizeof foreign);
  RawCrashRecord newer = record;
  newer.version = 2;
  put("newer.crash", newer, sizeof newer);
  put("clamped.crash", record, sizeof record);
  // Recovery must leave files without the .crash extension alone.
  std::ofstream(raw / "other.txt") << "kept";

  HostCrashStore store(temp / "pending");
  const auto result = recoverRawRecords(raw, store);
  // The one captured is clamped.crash: its oversized counts do not make it invalid.
  EXPECT_EQ(result.captured, 1) << "only the whole record of this version";
  EXPECT_FALSE(fs::exists(raw / "truncated.crash"));
  EXPECT_FALSE(fs::exists(raw / "foreign.crash"));
  EXPECT_FALSE(fs::exists(raw / "newer.crash"));
  EXPECT_FALSE(fs::exists(raw / "clamped.crash"));
  EXPECT_TRUE(fs::exists(raw / "other.txt"));
}

TEST(CrashRecovery, DebugIdentifierOfABuildID) {
  const std::uint8_t buildID[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14};
  // The first 16 bytes are laid out as a GUID whose first three fields are byte-swapped: 01 02 03
  // 04 gives 04030201, 05 06 gives 0605, 07 08 gives 0807. The remaining eight keep their order,
  // and bytes 17 to 20 are dropped. A shorter build id is padded with zeros.
  EXPECT_EQ(debugIDOfBuildID(buildID, 20), "04030201-0605-0807-090a-0b0c0d0e0f10");
  EXPECT_EQ(debugIDOfBuildID(buildID, 4), "04030201-0000-0000-0000-000000000000");
  // A signal without a name of its own gets the general label.
  EXPECT_EQ(signalName(SIGTERM), "Native crash");
}

}  // namespace
}  // namespace tarnwick::crash
