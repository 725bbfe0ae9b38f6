// The process-wide objects a job on the shared task pool reaches (the Zstandard decoder contexts,
// the block store, the log, the uncaught-job-error hook) outlive the pool's threads, however the
// process ends: a job still running when `exit` tears down the statics must find them whole.
// Each case runs in a process of its own (a death test re-running this executable), where the
// shared pool is made first, so that its own teardown (stopping and joining its threads) comes
// after that of every static made later. Under ThreadSanitizer a use of a torn-down object shows
// as a race with its destructor; elsewhere as a crash or a wrong exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "codec/block_cache.h"
#include "codec/zstd.h"
#include "runtime/job_errors.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"

namespace tarnwick::codec {
namespace {

// Namespace-scope atomics: trivially destroyed, so still usable while `exit` runs.
std::atomic<bool> jobReady{false};
std::atomic<bool> exiting{false};

struct ExitCase {
  const char* name;
  // Run on the pool thread first (making the objects it uses after the pool), then once `exit`
  // has begun.
  std::function<void(std::shared_ptr<void>&)> before;
  std::function<void(std::shared_ptr<void>&)> atExit;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class SharedPoolAtExitTest : public ::testing::TestWithParam<ExitCase> {};

[[noreturn]] void runAndExit(const ExitCase& c) {
  runtime::TaskPool& pool = runtime::TaskPool::shared();
  pool.submit(runtime::TaskPriority::utility, [c](std::stop_token) {
    std::shared_ptr<void> held;
    c.before(held);
    jobReady = true;
    jobReady.notify_all();
    exiting.wait(false);
    c.atExit(held);
  });
  jobReady.wait(false);
  // Registered last, so the first thing `exit` runs.
  std::atexit([] {
    exiting = true;
    exiting.notify_all();
  });
  std::exit(0);
}

TEST_P(SharedPoolAtExitTest, AJobStillRunningAtExitFindsWhatItUsesWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runAndExit(GetParam()), ::testing::ExitedWithCode(0), "");
}

// A Zstandard frame of one raw block.
Bytes frame() {
  const Bytes plain(64, 'a');
  return Zstd::compress(ByteView(plain.data(), plain.size()));
}

INSTANTIATE_TEST_SUITE_P(
    ProcessWideObjects, SharedPoolAtExitTest,
    ::testing::Values(
        // A read-ahead's decoder handed back to the decoder contexts kept for reuse.
        ExitCase{"ZstdDecoderGivenBack",
                 [](std::shared_ptr<void>& held) { held = std::shared_ptr<Zstd::StepDecoder>(Zstd::StepDecoder::start(frame())); },
                 [](std::shared_ptr<void>& held) { held.reset(); }},
        ExitCase{"BlockStoreInsert",
                 [](std::shared_ptr<void>&) {
                   BlockStore::process().insert(BlockStore::process().newOwner(), 1, std::make_shared<int>(1), 4);
                 },
                 [](std::shared_ptr<void>&) {
                   BlockStore& store = BlockStore::process();
                   const auto owner = store.newOwner();
                   store.insert(owner, 2, std::make_shared<int>(2), 4);
                   store.eraseOwner(owner);
                 }},
        ExitCase{"LogLine",
                 [](std::shared_ptr<void>&) {
                   // (a sink with state, as a real one has: its copy is destroyed with the statics)
                   runtime::setLogSink([kept = std::string(64, 'x')](const runtime::LogRecord&) {
                     if (kept.empty()) std::abort();
                   });
                   runtime::Logger("org.tarnwick.test", "exit").info("before");
                 },
                 [](std::shared_ptr<void>&) { runtime::Logger("org.tarnwick.test", "exit").info("at exit"); }},
        ExitCase{"JobErrorReported",
                 [](std::shared_ptr<void>&) {
                   runtime::reportUncaughtJobError(std::make_exception_ptr(std::runtime_error("before")), "test");
                 },
                 [](std::shared_ptr<void>&) { throw std::runtime_error("thrown at exit"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::codec
