// The command-line UI executor: the calling thread runs the jobs, delayed jobs wait for the real
// clock, posts from other threads wake the loop, stop() drops jobs without running them, and a
// throwing job is reported while the loop goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/event_loop_executor.h"
#include "runtime/job_errors.h"
#include "wait_limit.h"

using namespace std::chrono_literals;

namespace tarnwick::runtime {
namespace {

TEST(EventLoopExecutor, RunsJobsInOrderOnItsThread) {
  EventLoopExecutor loop;
  std::vector<std::string> order;
  std::vector<bool> current;
  loop.post([&] {
    order.push_back("a");
    current.push_back(loop.isCurrent());
    loop.post([&] { order.push_back("c"); });
  });
  loop.post([&] { order.push_back("b"); });
  EXPECT_TRUE(loop.isCurrent()) << "the thread that made it is its UI thread, also between runs";
  EXPECT_TRUE(order.empty()) << "nothing runs before the loop is run";
  EXPECT_EQ(loop.runReady(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(current, std::vector<bool>{true});

  // A job posted from another thread wakes a waiting loop; that thread is never current.
  std::atomic<bool> otherWasCurrent{true};
  bool ran = false;
  std::thread other([&] {
    std::this_thread::sleep_for(20ms);
    otherWasCurrent = loop.isCurrent();
    loop.post([&] { ran = loop.isCurrent(); });
  });
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, tarnwick::testing::kWaitLimit));
  other.join();
  EXPECT_FALSE(otherWasCurrent);
}

TEST(EventLoopExecutor, DelayedJobsWaitForTheRealClockAndKeepTheirOrder) {
  EventLoopExecutor loop;
  struct Ran {
    std::string name;
    UiExecutor::Clock::time_point at;
  };
  std::vector<Ran> ran;
  const auto start = loop.now();
  loop.post([&] { ran.push_back({"now", loop.now()}); });
  loop.postAfter(40ms, [&] { ran.push_back({"40", loop.now()}); });
  loop.postAfter(10ms, [&] { ran.push_back({"10", loop.now()}); });
  loop.postAfter(10ms, [&] { ran.push_back({"10b", loop.now()}); });  // same delay: posting order
  const std::size_t first = loop.runReady();
  // A loaded machine may take more than 10 ms to get here; the delayed jobs are then due too.
  if (loop.now() - start < 10ms) {
    EXPECT_EQ(first, 1u) << "only the ready job runs at once";
  }
  EXPECT_GE(first, 1u);
  ASSERT_TRUE(loop.runUntil([&] { return ran.size() == 4; }, tarnwick::testing::kWaitLimit));
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0].name, "now");
  EXPECT_EQ(ran[1].name, "10");
  EXPECT_EQ(ran[2].name, "10b");
  EXPECT_EQ(ran[3].name, "40");
  EXPECT_GE(ran[1].at - start, 10ms);
  EXPECT_GE(ran[3].at - start, 40ms);
}

TEST(EventLoopExecutor, ConditionsAndTimeouts) {
  EventLoopExecutor loop;
  // A condition that turns true on another thread without any post is still seen.
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    flag = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, tarnwick::testing::kWaitLimit));
  setter.join();

  // A condition that never turns true ends at the timeout, after running what was due.
  bool delayedRan = false;
  loop.postAfter(5ms, [&] { delayedRan = true; });
  const auto before = loop.now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 50ms));
  EXPECT_GE(loop.now() - before, 50ms);
  EXPECT_TRUE(delayedRan);
}

TEST(EventLoopExecutor, StopDropsQueuedJobsAndLaterPostsWithoutRunningThem) {
  EventLoopExecutor loop;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  loop.post([&ran, token] { ran = true; });
  loop.postAfter(1h, [&ran, token] { ran = true; });
  token.reset();
  EXPECT_FALSE(watch.expired());
  loop.stop();
  EXPECT_TRUE(watch.expired()) << "queued jobs were destroyed";
  EXPECT_TRUE(loop.isStopped());

  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> lateWatch = late;
  loop.post([&ran, late] { ran = true; });
  loop.postAfter(1ms, [&ran, late] { ran = true; });
  late.reset();
  EXPECT_TRUE(lateWatch.expired()) << "a post after stop is destroyed at once";
  EXPECT_EQ(loop.runReady(), 0u);
  EXPECT_FALSE(loop.runUntil([&] { return ran; }, 20ms));
  EXPECT_FALSE(ran);
}

TEST(EventLoopExecutor, AThrowingJobIsReportedAndTheNextOneRuns) {
  std::vector<std::string> reports;
  auto previous = setUncaughtJobErrorHandler([&](std::exception_ptr error, std::string_view where) {
    reports.push_back(describeError(error) + " @ " + std::string(where));
  });
  EventLoopExecutor loop;
  std::vector<int> ran;
  loop.post([] { throw std::logic_error("first"); });
  loop.post([&] { ran.push_back(2); });
  EXPECT_EQ(loop.runReady(), 2u);
  setUncaughtJobErrorHandler(previous);
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_EQ(reports, std::vector<std::string>{"std::logic_error: first @ EventLoopExecutor job"});
}

}  // namespace
}  // namespace tarnwick::runtime
