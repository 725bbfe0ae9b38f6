/*
 * Exercises QtUiExecutor from the test's own thread, which is also the executor's thread. Jobs are
 * posted directly or from helper threads, and waitFor then holds the test until their effects
 * show. The cases cover order per thread, delays, the fate of jobs around stop, and a job that
 * throws. Jobs capture locals by reference, so each test settles its jobs before those locals go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qt_test_support.h"
#include "runtime/job_errors.h"
#include "ui/qt_executor.h"

namespace tarnwick::ui {
namespace {

using testing::waitFor;
using namespace std::chrono_literals;

TEST(QtUiExecutor, JobsFromEachThreadRunInOrderOnTheUiThread) {
  QtUiExecutor executor;
  constexpr int kThreads = 4;
  constexpr int kJobs = 500;
  // Needs no lock: the jobs that fill it and the checks that read it share the UI thread, which
  // offThread verifies.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offThread{0};
  std::atomic<int> notCurrent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (executor.isCurrent()) ++notCurrent;  // a worker is never the executor's thread
      for (int i = 0; i < kJobs; ++i) {
        executor.post([&, t, i] {
          if (QThread::currentThread() != QCoreApplication::instance()->thread() || !executor.isCurrent()) ++offThread;
          seen[t].push_back(i);
        });
      }
    });
  }
  // After the joins all 4 × 500 = 2000 jobs are posted, so the wait below is only for running
  // them.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(waitFor([&] {
    for (const auto& s : seen) {
      if (s.size() != kJobs) return false;
    }
    return true;
  }));
  for (const auto& s : seen) {
    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(s[i], i);
  }
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(notCurrent, 0);
  EXPECT_TRUE(executor.isCurrent());
}

TEST(QtUiExecutor, DelayedJobsRunNoEarlierThanDueAndInDueOrder) {
  QtUiExecutor executor;
  std::vector<int> order;
  std::vector<bool> onTime;
  const auto start = executor.now();
  // Posting goes 2, 1, 0 while due times go 0, 40 and 120 ms, so running in posting order would
  // fail.
  std::thread poster([&] {
    executor.postAfter(120ms, [&] {
      onTime.push_back(executor.now() - start >= 120ms);
      order.push_back(2);
    });
  });
  poster.join();
  executor.postAfter(40ms, [&] {
    onTime.push_back(executor.now() - start >= 40ms);
    order.push_back(1);
  });
  executor.post([&] { order.push_back(0); });
  ASSERT_TRUE(waitFor([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onTime, (std::vector<bool>{true, true}));
}

TEST(QtUiExecutor, StopDestroysQueuedAndLaterJobsWithoutRunningThem) {
  QtUiExecutor executor;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> queued = token;
  bool ran = false;
  executor.post([&ran, token] { ran = true; });
  executor.postAfter(10ms, [&ran, token] { ran = true; });
  // From here only the two queued jobs own the token, so it expires only if stop destroys both,
  // the delayed one included.
  token.reset();
  executor.stop();
  EXPECT_TRUE(queued.expired()) << "the queued jobs were destroyed at stop";
  auto later = std::make_shared<int>(0);
  std::weak_ptr<int> laterWeak = later;
  executor.post([&ran, later] { ran = true; });
  later.reset();
  EXPECT_TRUE(laterWeak.expired()) << "a post after stop is destroyed at once";
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtUiExecutor, AThrowingJobIsReportedAndTheNextOneRuns) {
  QtUiExecutor executor;
  std::string where;
  auto previous = runtime::setUncaughtJobErrorHandler([&](std::exception_ptr, std::string_view w) { where = w; });
  bool next = false;
  executor.post([] { throw std::runtime_error("boom"); });
  executor.post([&] { next = true; });
  // The throwing job was posted first, so once next is set its error has already reached the
  // handler.
  ASSERT_TRUE(waitFor([&] { return next; }));
  runtime::setUncaughtJobErrorHandler(previous);
  EXPECT_EQ(where, "Qt UI executor job");
}

}  // namespace
}  // namespace tarnwick::ui
