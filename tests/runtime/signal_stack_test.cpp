// Alternate signal stacks: every thread the runtime starts runs its jobs with one of its own
// (the crash tests show a stack overflow there leaving a record), and a thread that already has
// one keeps it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstddef>
#include <future>
#include <thread>

#include "runtime/signal_stack.h"
#include "runtime/task_pool.h"
#include "runtime/thread_executor.h"

namespace tarnwick::runtime {
namespace {

// The calling thread's alternate stack: its size, 0 when it has none.
std::size_t alternateStackSize() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) return 0;
  return current.ss_size;
}

TEST(AlternateSignalStack, ThreadsOfThePoolAndOfAThreadExecutorRunJobsWithOne) {
  TaskPool pool(2);
  std::size_t poolSize = 0;
  pool.submit(TaskPriority::utility, [&](std::stop_token) { poolSize = alternateStackSize(); }).join();
  EXPECT_GE(poolSize, 64u * 1024);

  ThreadExecutor executor;
  std::promise<std::size_t> executorSize;
  executor.post([&] { executorSize.set_value(alternateStackSize()); });
  EXPECT_GE(executorSize.get_future().get(), 64u * 1024);
}

TEST(AlternateSignalStack, AThreadKeepsTheOneItHadAndLosesOnlyItsOwn) {
  std::thread([] {
    if (alternateStackSize() != 0) GTEST_SKIP() << "a sanitizer gave this thread one already";
    {
      const AlternateSignalStack own;
      EXPECT_TRUE(own.installed());
      const std::size_t size = alternateStackSize();
      EXPECT_GE(size, 64u * 1024);
      {
        const AlternateSignalStack nested;
        EXPECT_FALSE(nested.installed()) << "the thread had one";
      }
      EXPECT_EQ(alternateStackSize(), size) << "the nested one left the thread's stack in place";
    }
    EXPECT_EQ(alternateStackSize(), 0u) << "removed with its owner";
  }).join();
}

}  // namespace
}  // namespace tarnwick::runtime
