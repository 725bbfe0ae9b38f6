#include "indexes/index_write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "wait_limit.h"

namespace tarnwick::library {
namespace {

using namespace std::chrono_literals;
using Grant = IndexWriteGate::Grant;

// Waits (bounded) until `condition` holds; the bound only keeps a broken gate from hanging the
// suite.
template <class F>
bool eventually(F condition) {
  const auto until = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(IndexWriteGate, FreeKeyAtOnceBusyKeyWaitsOtherKeysIndependent) {
  IndexWriteGate gate;
  auto first = gate.acquireBlocking("/i/k");
  ASSERT_TRUE(first);
  EXPECT_TRUE(gate.isHeld("/i/k"));
  auto other = gate.acquireBlocking("/i/other");  // another key: no wait
  ASSERT_TRUE(other);
  auto second = gate.enqueue("/i/k");
  EXPECT_FALSE(second.tryTake());
  EXPECT_EQ(gate.waiterCount("/i/k"), 1u);
  first->release();
  auto taken = second.tryTake();  // handed over inside release, never free in between
  ASSERT_TRUE(taken);
  EXPECT_TRUE(gate.isHeld("/i/k"));
  EXPECT_EQ(gate.waiterCount("/i/k"), 0u);
  taken.reset();
  EXPECT_FALSE(gate.isHeld("/i/k"));
  // Releasing twice, or a moved-from grant, changes nothing.
  first->release();
  EXPECT_FALSE(gate.isHeld("/i/k"));
}

TEST(IndexWriteGate, WaitersAreServedInArrivalOrderAcrossThreads) {
  IndexWriteGate gate;
  constexpr int kWaiters = 64;
  auto holder = gate.acquireBlocking("k");
  ASSERT_TRUE(holder);
  // Tickets are taken in a known order here, then waited on by threads that start in any order.
  std::vector<IndexWriteGate::Ticket> tickets;
  for (int i = 0; i < kWaiters; ++i) tickets.push_back(gate.enqueue("k"));
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int i = kWaiters - 1; i >= 0; --i) {
    threads.emplace_back([&, i] {
      auto grant = tickets[static_cast<std::size_t>(i)].wait();
      ASSERT_TRUE(grant);
      if (inside.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      std::this_thread::yield();
      inside.fetch_sub(1);
    });
  }
  holder.reset();
  for (auto& t : threads) t.join();
  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(gate.isHeld("k"));
}

TEST(IndexWriteGate, ManyThreadsNeverHoldOneKeyTogether) {
  IndexWriteGate gate;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const std::string key = round % 3 == 0 ? "shared" : "own-" + std::to_string(t);
        if (round % 2 == 0) {
          auto grant = gate.acquireBlocking(key);
          if (key == "shared" && inside.fetch_add(1) != 0) overlapped = true;
          if (key == "shared") inside.fetch_sub(1);
        } else {
          std::promise<void> finished;
          gate.acquire(key, {}, [&](std::optional<Grant> grant) {
            EXPECT_TRUE(grant);
            if (key == "shared" && inside.fetch_add(1) != 0) overlapped = true;
            if (key == "shared") inside.fetch_sub(1);
            finished.set_value();
          });
          finished.get_future().wait();
        }
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 8 * 200);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(gate.isHeld("shared"));
}

TEST(IndexWriteGate, DroppedWaitersNeverKeepAKeyBusy) {
  IndexWriteGate gate;
  auto holder = gate.acquireBlocking("k");
  {
    auto dropped = gate.enqueue("k");  // destroyed while waiting
  }
  auto kept = gate.enqueue("k");
  auto unused = gate.enqueue("k");  // its key comes, but it is destroyed without taking it
  std::stop_source stopAsync;
  std::promise<bool> asyncAnswer;
  gate.acquire("k", stopAsync.get_token(), [&](std::optional<Grant> g) { asyncAnswer.set_value(g.has_value()); });
  std::stop_source stopBlocking;
  auto blocked = std::async(std::launch::async, [&] { return gate.acquireBlocking("k", stopBlocking.get_token()).has_value(); });
  ASSERT_TRUE(eventually([&] { return gate.waiterCount("k") == 4; }));
  // A stop before the key came answers at once, with nothing, and leaves the line.
  stopAsync.request_stop();
  EXPECT_FALSE(asyncAnswer.get_future().get());
  stopBlocking.request_stop();
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(gate.waiterCount("k"), 2u);
  holder.reset();
  auto grant = kept.tryTake();
  ASSERT_TRUE(grant);
  grant.reset();  // passes to `unused`, which is then destroyed untaken
  { auto gone = std::move(unused); }
  EXPECT_FALSE(gate.isHeld("k"));
  EXPECT_TRUE(gate.acquireBlocking("k"));  // free again, at once
}

TEST(IndexWriteGate, StopAlreadyRequestedAnswersAtOnce) {
  IndexWriteGate gate;
  std::stop_source stop;
  stop.request_stop();
  auto holder = gate.acquireBlocking("k");
  int answers = 0;
  gate.acquire("k", stop.get_token(), [&](std::optional<Grant> g) {
    EXPECT_FALSE(g);
    ++answers;
  });
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(gate.acquireBlocking("k", stop.get_token()));
  EXPECT_EQ(gate.waiterCount("k"), 0u);
  // A stop requested on a free key still grants it: nothing had to wait.
  holder.reset();
  EXPECT_TRUE(gate.acquireBlocking("free", stop.get_token()));
}

TEST(IndexWriteGate, CallbacksThatReleaseAtOnceDoNotNest) {
  IndexWriteGate gate;
  auto holder = gate.acquireBlocking("k");
  constexpr int kWaiters = 20000;  // deep enough to overflow the stack if hand-overs nested
  int served = 0;
  for (int i = 0; i < kWaiters; ++i) {
    gate.acquire("k", {}, [&](std::optional<Grant> g) {
      EXPECT_TRUE(g);
      ++served;  // the grant is dropped here, handing the key to the next callback
    });
  }
  holder.reset();
  EXPECT_EQ(served, kWaiters);
  EXPECT_FALSE(gate.isHeld("k"));
}

TEST(IndexWriteGate, StopRacingTheHandOverAnswersExactlyOnce) {
  IndexWriteGate gate;
  for (int round = 0; round < 500; ++round) {
    auto holder = gate.acquireBlocking("k");
    std::stop_source stop;
    std::atomic<int> answers{0};
    std::atomic<bool> granted{false};
    gate.acquire("k", stop.get_token(), [&](std::optional<Grant> g) {
      granted = g.has_value();
      ++answers;
    });
    std::thread stopper([&] { stop.request_stop(); });
    holder.reset();
    stopper.join();
    ASSERT_TRUE(eventually([&] { return answers.load() == 1; }));
    EXPECT_EQ(answers.load(), 1);
    ASSERT_FALSE(gate.isHeld("k")) << "round " << round << (granted ? " (granted)" : " (stopped)");
  }
}

TEST(IndexWriteGate, SharedGateIsOne) { EXPECT_EQ(&IndexWriteGate::shared(), &IndexWriteGate::shared()); }

}  // namespace
}  // namespace tarnwick::library
