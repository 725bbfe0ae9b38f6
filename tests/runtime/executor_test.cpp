/*
 * Exercises three ways of running jobs: a queue that the test drives by hand on a virtual clock, a
 * dedicated thread, and a pool of workers with two priorities. The first kind needs no real
 * waiting, because time moves when advance() is called. The threaded kinds are made predictable
 * with latches, promises and joins, which hold a job at a known point until the test has set up
 * the rest. The pool tests also follow the handle that submit() returns, through which a job is
 * joined, cancelled and asked whether it is done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "runtime/thread_executor.h"

using namespace std::chrono_literals;

namespace tarnwick::runtime {
namespace {

TEST(ManualExecutor, RunsJobsInOrderIncludingThosePostedByJobs) {
  ManualExecutor ui;
  std::vector<std::string> order;
  ui.post([&] {
    order.push_back("a");
    ui.post([&] { order.push_back("c"); });
  });
  ui.post([&] { order.push_back("b"); });
  EXPECT_TRUE(order.empty());
  // The job that "a" posts goes behind "b", which was already queued, yet the same call still runs
  // it: the count is 3, not 2.
  EXPECT_EQ(ui.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ManualExecutor, DelayedJobsRunWhenVirtualTimeReachesThem) {
  ManualExecutor ui;
  std::vector<std::string> order;
  auto start = ui.now();
  ui.postAfter(30ms, [&] { order.push_back("30"); });
  ui.postAfter(10ms, [&] {
    order.push_back("10");
    // While a delayed job runs, the clock stands at that job's due time and not at the end of the
    // advance, so now() reads 10 ms here although the test asked for 20 ms.
    EXPECT_EQ(ui.now() - start, 10ms);
    // Due at 10 + 5 = 15 ms, which lies inside the 20 ms advance, so the advance that is already
    // under way picks it up.
    ui.postAfter(5ms, [&] { order.push_back("15"); });
  });
  ui.postAfter(10ms, [&] { order.push_back("10b"); });  // same due time: posting order

  // Draining the ready jobs does not move the virtual clock, so the three delayed jobs stay where
  // they are.
  ui.runUntilIdle();
  EXPECT_TRUE(order.empty());
  ui.advance(20ms);
  EXPECT_EQ(order, (std::vector<std::string>{"10", "10b", "15"}));
  EXPECT_EQ(ui.now() - start, 20ms);
  ui.advance(10ms);
  EXPECT_EQ(order.back(), "30");
  EXPECT_EQ(ui.pendingDelayedCount(), 0u);
}

TEST(ManualExecutor, IsCurrentOnlyOnTheDrivingThreadWhileItRuns) {
  ManualExecutor ui;
  bool inside = false;
  bool otherThread = true;
  ui.post([&] {
    inside = ui.isCurrent();
    // The join inside the job keeps the executor running while the second thread asks. The false
    // answer therefore comes from the thread being a different one, not from the executor being
    // idle.
    std::thread([&] { otherThread = ui.isCurrent(); }).join();
  });
  EXPECT_FALSE(ui.isCurrent());
  ui.runUntilIdle();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(otherThread);
  EXPECT_FALSE(ui.isCurrent());
}

TEST(ManualExecutor, RunUntilWaitsForJobsFromOtherThreads) {
  ManualExecutor ui;
  // A plain int is enough: the producers only post, and the increments run on the thread that
  // drives the executor. 4 producers times 50 posts give the 200 awaited below.
  int received = 0;
  std::vector<std::jthread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) ui.post([&] { ++received; });
    });
  }
  EXPECT_TRUE(ui.runUntil([&] { return received == 200; }));
}

TEST(ThreadExecutor, RunsJobsInPostingOrderAndDropsJobsAfterStop) {
  auto executor = std::make_unique<ThreadExecutor>();
  std::vector<int> order;  // touched only by the executor's thread until stop() joins it
  for (int i = 0; i < 100; ++i) executor->post([&order, i] { order.push_back(i); });
  std::promise<bool> current;
  executor->post([&] { current.set_value(executor->isCurrent()); });
  // Blocks until the executor's thread has reached this job, which was posted after the hundred
  // above.
  EXPECT_TRUE(current.get_future().get());
  std::promise<void> delayed;
  executor->postAfter(1ms, [&] { delayed.set_value(); });
  delayed.get_future().wait();
  executor->stop();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);

  auto token = std::make_shared<int>(0);
  executor->post([token] {});
  // One owner is left, the local token; a job kept in some queue would hold a second reference and
  // give 2.
  EXPECT_EQ(token.use_count(), 1) << "a job posted after stop() is destroyed unrun";
}

TEST(TaskPool, UserInitiatedJobsGoBeforeQueuedUtilityJobs) {
  TaskPool pool(1);
  std::latch started(1);
  std::latch release(1);
  auto blocker = pool.submit(TaskPriority::utility, [&](std::stop_token) {
    started.count_down();
    release.wait();
  });
  // From here the single worker sits in the blocker until release opens, so the three jobs below
  // are all queued before the worker can choose among them.
  started.wait();
  std::vector<std::string> order;  // the single worker runs the jobs one after another
  std::vector<TaskHandle> handles;
  handles.push_back(pool.submit(TaskPriority::utility, [&](std::stop_token) { order.push_back("utility 1"); }));
  handles.push_back(pool.submit(TaskPriority::utility, [&](std::stop_token) { order.push_back("utility 2"); }));
  handles.push_back(pool.submit(TaskPriority::userInitiated, [&](std::stop_token) { order.push_back("user"); }));
  release.count_down();
  for (auto& handle : handles) handle.join();
  blocker.join();
  // Priority decides first and posting order second: "user" was submitted last but runs first, and
  // the two utility jobs keep their order.
  EXPECT_EQ(order, (std::vector<std::string>{"user", "utility 1", "utility 2"}));
}

// Threads start as jobs need them: jobs handed over together still all run at once, up to the
// pool's count, whether the pool is new or has an idle thread already.
TEST(TaskPool, ThreadPoolStartsAThreadForEveryJobThatWouldWait) {
  TaskPool pool(3);
  pool.submit(TaskPriority::utility, [](std::stop_token) {}).join();  // one thread, now idle
  for (int round = 0; round < 2; ++round) {
    // The latch reaches zero when three bodies are inside at once. None of them can leave before
    // release opens, so one thread cannot count down for two jobs.
    std::latch running(3);
    std::latch release(1);
    std::vector<TaskHandle> handles;
    for (int i = 0; i < 3; ++i) {
      handles.push_back(pool.submit(TaskPriority::userInitiated, [&](std::stop_token) {
        running.count_down();
        release.wait();
      }));
    }
    // All three wait for each other: with a thread missing this would never end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!running.try_wait() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(running.try_wait()) << "round " << round;
    // Done even when the expectation above failed, so that the bodies that did start can return
    // and the joins below can finish.
    release.count_down();
    for (auto& handle : handles) handle.join();
  }
}

TEST(TaskPool, CancellationReachesTheJobThroughItsToken) {
  TaskPool pool(2);
  std::latch started(1);
  std::atomic<bool> sawStop = false;
  auto handle = pool.submit(TaskPriority::userInitiated, [&](std::stop_token stop) {
    started.count_down();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is constantly false, so a stop request is the one thing that ends this wait;
    // the overload taking a stop token wakes up for it.
    never.wait(lock, stop, [] { return false; });
    sawStop = stop.stop_requested();
  });
  started.wait();
  EXPECT_FALSE(handle.isDone());
  handle.cancel();
  handle.join();
  EXPECT_TRUE(handle.isCancelled());
  EXPECT_TRUE(handle.isDone());
  EXPECT_TRUE(sawStop);
}

TEST(TaskPool, DestructionRunsQueuedJobsCancelledSoJoinNeverHangs) {
  std::vector<TaskHandle> handles;
  std::atomic<int> cancelledRuns = 0;
  std::latch queuedCancelled(1);
  std::latch blockerStarted(1);
  // Lives outside the block, and so beyond the pool, because the callback has to be still
  // registered while the pool's destructor runs.
  std::optional<std::stop_callback<std::function<void()>>> onCancel;
  {
    TaskPool pool(1);
    // The only worker stays busy until the destructor has cancelled the queued jobs.
    handles.push_back(pool.submit(TaskPriority::userInitiated, [&](std::stop_token) {
      blockerStarted.count_down();
      queuedCancelled.wait();
    }));
    for (int i = 0; i < 3; ++i) {
      handles.push_back(pool.submit(TaskPriority::utility, [&](std::stop_token stop) {
        if (stop.stop_requested()) ++cancelledRuns;
      }));
    }
    blockerStarted.wait();
    // Runs when a stop is requested for the last queued job, and lets the blocker return. Without
    // it the one worker would stay in the blocker and the destructor would have nothing to wait
    // for but a job that cannot end.
    onCancel.emplace(handles.back().stopToken(), std::function<void()>([&] { queuedCancelled.count_down(); }));
  }
  for (auto& handle : handles) EXPECT_TRUE(handle.isDone());
  EXPECT_EQ(cancelledRuns.load(), 3);
  // The blocker was already running when the pool went away: it was allowed to finish and was not
  // marked as cancelled, unlike the three that were still queued.
  EXPECT_FALSE(handles.front().isCancelled());
}

// stop() is the destructor's work done early (each program's main() stops the shared pool): once
// it returns every job has ended, and a later job runs at once, cancelled, on the calling thread.
TEST(TaskPool, StopEndsEveryJobAndALaterJobRunsCancelledAtOnce) {
  TaskPool pool(2);
  std::atomic<bool> ran = false;
  // The body ignores its token, so ran becomes true whether the job had started before stop() or
  // was still queued and ran cancelled.
  const TaskHandle running = pool.submit(TaskPriority::utility, [&](std::stop_token) { ran = true; });
  pool.stop();
  EXPECT_TRUE(running.isDone());
  EXPECT_TRUE(ran.load());
  const auto caller = std::this_thread::get_id();
  // Plain variables suffice here, since the late job runs inside submit() on this very thread.
  std::thread::id ranOn;
  bool cancelled = false;
  const TaskHandle late = pool.submit(TaskPriority::userInitiated, [&](std::stop_token stop) {
    ranOn = std::this_thread::get_id();
    cancelled = stop.stop_requested();
  });
  EXPECT_TRUE(late.isDone());
  EXPECT_EQ(ranOn, caller);
  EXPECT_TRUE(cancelled);
  pool.stop();  // a second stop, then the destructor's, do nothing more
}

}  // namespace
}  // namespace tarnwick::runtime
