#include "indexes/index_build.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/error.h"
#include "wait_limit.h"

namespace tarnwick::library {
namespace {

using namespace std::chrono_literals;
using runtime::TaskPriority;

// Spins until the token is cancelled; false when that never happens within a generous bound
// (which only keeps a lost cancellation from hanging the suite).
bool awaitCancellation(const IndexBuildToken& token) {
  const auto until = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (!token.isCancelled()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST(IndexingProgress, Fraction) {
  EXPECT_EQ((IndexingProgress{5, 0}.fraction()), std::nullopt);
  EXPECT_EQ((IndexingProgress{5, std::nullopt}.fraction()), std::nullopt);
  EXPECT_EQ((IndexingProgress{12, 10}.fraction()), 1.0);
  EXPECT_EQ((IndexingProgress{3, 12}.fraction()), 0.25);
}

TEST(IndexBuildLifetime, WaitsForEveryTaskToLeave) {
  IndexBuildLifetime lifetime;
  lifetime.wait();  // no task: at once
  lifetime.cancel();
  lifetime.wait();  // stopped and empty: at once too
  lifetime.enter(1);
  lifetime.enter(2);
  int woken = 0;
  lifetime.whenEmpty([&] { ++woken; });
  lifetime.whenEmpty([&] { ++woken; });
  lifetime.leave(1);
  EXPECT_EQ(woken, 0);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    lifetime.wait();
    returned = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(returned);
  lifetime.leave(2);  // empties the lifetime: every waiter runs
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(woken, 2);
  lifetime.leave(99);  // unknown: nothing
}

TEST(IndexBuildLifetime, CancelReachesATaskWhoseHandlerComesLater) {
  IndexBuildLifetime lifetime;
  int calls = 0;
  lifetime.enter(1);
  lifetime.cancel();  // between enter and setCancellation: no handler to call yet
  EXPECT_EQ(calls, 0);
  lifetime.setCancellation(1, [&] { ++calls; });  // called at once: the lifetime is stopped
  EXPECT_EQ(calls, 1);
  // A task that joins a stopped lifetime is cancelled as soon as it sets its handler.
  lifetime.enter(2);
  lifetime.setCancellation(2, [&] { ++calls; });
  EXPECT_EQ(calls, 2);
  // cancel() again calls every present handler again.
  lifetime.cancel();
  EXPECT_EQ(calls, 4);
  // A task that has left gets nothing stored and nothing called.
  lifetime.enter(3);
  lifetime.leave(3);
  lifetime.setCancellation(3, [&] { ++calls; });
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(lifetime.taskCount(), 2u);
}

TEST(IndexBuildLifetime, HandlersRunOutsideTheLockAndMayUseLifetimes) {
  auto outer = std::make_shared<IndexBuildLifetime>();
  auto inner = std::make_shared<IndexBuildLifetime>();
  int innerCalls = 0;
  inner->enter(1);
  inner->setCancellation(1, [&] { ++innerCalls; });
  outer->enter(1);
  outer->setCancellation(1, [&] {
    inner->cancel();
    outer->enter(2);  // would deadlock if called under the lock
  });
  outer->cancel();
  EXPECT_EQ(innerCalls, 1);
  EXPECT_EQ(outer->taskCount(), 2u);
}

TEST(IndexBuildStream, DeliversProgressThenEnds) {
  runtime::TaskPool pool(2);
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  auto stream = indexBuildStream(pool, TaskPriority::utility, lifetime, [](const IndexBuildToken&, const ProgressReport& report) {
    for (int i = 1; i <= 100; ++i) report({i, 100});
  });
  for (int i = 1; i <= 100; ++i) {
    const auto progress = stream.receive();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->processed, i);
  }
  EXPECT_FALSE(stream.receive());
  lifetime->wait();
  EXPECT_EQ(lifetime->taskCount(), 0u);
}

TEST(IndexBuildStream, ErrorsReachTheConsumer) {
  runtime::TaskPool pool(2);
  auto failing = indexBuildStream(pool, TaskPriority::utility, nullptr, [](const IndexBuildToken&, const ProgressReport& report) {
    report({1, std::nullopt});
    throw std::runtime_error("disk full");
  });
  EXPECT_TRUE(failing.receive());
  try {
    failing.receive();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_FALSE(failing.receive());  // rethrown once

  auto cancelled = indexBuildStream(pool, TaskPriority::utility, nullptr, [](const IndexBuildToken&, const ProgressReport&) {
    throw base::Error(base::ErrorCategory::cancelled, "stopped by the store");
  });
  EXPECT_THROW(cancelled.receive(), base::OperationCancelled);
}

TEST(IndexBuildStream, StoppedLifetimeStartsTheBuildCancelled) {
  runtime::TaskPool pool(2);
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  lifetime->cancel();
  std::atomic<bool> cancelledAtStart{false};
  auto stream = indexBuildStream(pool, TaskPriority::userInitiated, lifetime,
                                 [&](const IndexBuildToken& token, const ProgressReport&) {
                                   cancelledAtStart = token.isCancelled();
                                   if (token.isCancelled()) throw base::OperationCancelled();
                                 });
  EXPECT_THROW(stream.receive(), base::OperationCancelled);
  lifetime->wait();
  EXPECT_TRUE(cancelledAtStart);
}

TEST(IndexBuildStream, LifetimeCancelReachesARunningBuild) {
  runtime::TaskPool pool(2);
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  std::atomic<bool> started{false};
  auto stream = indexBuildStream(pool, TaskPriority::utility, lifetime,
                                 [&](const IndexBuildToken& token, const ProgressReport&) {
                                   started = true;
                                   if (!awaitCancellation(token)) return;
                                   throw base::OperationCancelled();
                                 });
  while (!started) std::this_thread::sleep_for(1ms);
  lifetime->cancel();
  EXPECT_THROW(stream.receive(), base::OperationCancelled);
  lifetime->wait();
}

TEST(IndexBuildStream, ConsumerThatStopsListeningCancelsTheBuild) {
  runtime::TaskPool pool(2);
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  std::atomic<bool> sawCancel{false};
  {
    auto stream = indexBuildStream(pool, TaskPriority::utility, lifetime,
                                   [&](const IndexBuildToken& token, const ProgressReport& report) {
                                     report({1, 10});
                                     sawCancel = awaitCancellation(token);
                                     report({2, 10});  // dropped: nobody listens
                                   });
    EXPECT_TRUE(stream.receive());
  }  // the stream is dropped here
  lifetime->wait();  // the build still ends and leaves
  EXPECT_TRUE(sawCancel);
}

// Builds join a lifetime on one thread while another thread cancels it at an arbitrary
// moment: every build, joined before or after the cancel, must see its token cancelled, or the
// lifetime's wait would never end.
TEST(IndexBuildStream, CancelRacingBuildCreationReachesEveryBuild) {
  runtime::TaskPool pool(4);
  for (int round = 0; round < 20; ++round) {
    auto lifetime = std::make_shared<IndexBuildLifetime>();
    std::atomic<int> missed{0};
    std::vector<IndexBuildStream> streams;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
      lifetime->cancel();
    });
    for (int i = 0; i < 50; ++i) {
      streams.push_back(indexBuildStream(pool, TaskPriority::utility, lifetime,
                                         [&](const IndexBuildToken& token, const ProgressReport&) {
                                           if (!awaitCancellation(token)) ++missed;
                                         }));
    }
    canceller.join();
    lifetime->wait();
    EXPECT_EQ(missed.load(), 0) << "round " << round;
  }
}

// A builder that runs its own task joins by hand: enter, start, then set the handler. A cancel
// in between still reaches it.
TEST(IndexBuildLifetime, HandJoinedBuilderIsCancelledWhenCancelPrecedesItsHandler) {
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  IndexBuildToken token;
  const auto task = IndexBuildLifetime::newTaskID();
  lifetime->enter(task);
  std::thread build([&] {
    awaitCancellation(token);
    lifetime->leave(task);
  });
  lifetime->cancel();  // the builder has started but not yet said how it is cancelled
  lifetime->setCancellation(task, [&] { token.cancel(); });
  lifetime->wait();
  build.join();
  EXPECT_TRUE(token.isCancelled());
}

}  // namespace
}  // namespace tarnwick::library
