// The request machine in its runtime, with look-ups on pool threads that finish in any order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lookup/lookup_request_machine.h"
#include "lookup_fixtures.h"
#include "runtime/manual_executor.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "wait_limit.h"

namespace tarnwick::lookup {
namespace {

using M = LookupRequestMachine;

// Look-ups that wait until the test releases their query; they ignore cancellation on purpose,
// so that a superseded look-up really does send its completion.
class Gates {
 public:
  Entries lookup(const M::Request& request) {
    std::unique_lock lock(mutex_);
    started_.push_back(request.query);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_.contains(request.query); });
    ++finished_;
    changed_.notify_all();
    return Entries(EntryList{testing::entry(request.query)});
  }
  void release(const std::string& query) {
    std::lock_guard lock(mutex_);
    released_[query] = true;
    changed_.notify_all();
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  bool hasStarted(const std::string& query) {
    std::lock_guard lock(mutex_);
    return std::find(started_.begin(), started_.end(), query) != started_.end();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::map<std::string, bool> released_;
  int finished_ = 0;
};

// Runs the executor until `done`, also when `done` becomes true on a pool thread without a
// job being posted (runUntil checks only between jobs).
bool drive(runtime::ManualExecutor& ui, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ui.runUntil(done, std::chrono::milliseconds(5))) return true;
  }
  return false;
}

// Waits until the runtime has no task left (settled polls on the executor's clock, which only
// moves when the test advances it).
void settle(runtime::Runtime<M>& rt, runtime::ManualExecutor& ui) {
  bool settled = false;
  rt.settled(std::chrono::seconds(10), [&](bool) { settled = true; });
  for (int i = 0; i < 5000 && !settled; ++i) {
    ui.runUntil([&] { return settled; }, std::chrono::milliseconds(2));
    ui.advance(runtime::Runtime<M>::kSettlePause);
  }
  ASSERT_TRUE(settled);
}

TEST(LookupRequestRuntime, NewestRequestWinsWhateverOrderLookupsFinishIn) {
  struct Case {
    std::string name;
    std::vector<std::string> finishOrder;
  };
  const std::vector<Case> cases{
      {"older finishes first", {"first", "second"}},
      {"newer finishes first", {"second", "first"}},
  };
  for (const Case& c : cases) {
    runtime::ManualExecutor ui;
    runtime::TaskPool pool(2);
    Gates gates;
    {
      runtime::Runtime<M> rt(ui, pool, M::initialState(),
                             M([&](const M::Request& r, std::stop_token) { return gates.lookup(r); }));
      std::vector<M::State> seen;
      rt.observe([&](const M::State& s) { seen.push_back(s); });

      const M::Request first = M::Request::make("first", M::Headword{});
      const M::Request second = M::Request::make("second", M::FullText{});
      rt.send(M::Submit{first});
      ASSERT_TRUE(drive(ui, [&] { return gates.hasStarted("first"); })) << c.name;
      rt.send(M::Submit{second});
      ASSERT_TRUE(drive(ui, [&] { return gates.hasStarted("second"); })) << c.name;

      for (const std::string& q : c.finishOrder) gates.release(q);
      ASSERT_TRUE(drive(ui, [&] { return gates.finished() == 2 && std::holds_alternative<M::Completed>(rt.state()); }))
          << c.name;
      settle(rt, ui);

      const auto* completed = std::get_if<M::Completed>(&rt.state());
      ASSERT_NE(completed, nullptr) << c.name;
      EXPECT_EQ(completed->request, second) << c.name;
      ASSERT_EQ(completed->entries.size(), 1u);
      EXPECT_EQ(completed->entries[0].headwords.front(), "second") << c.name;
      // The observers saw: idle, running first, running second, completed second — never the
      // first request's results.
      ASSERT_EQ(seen.size(), 4u) << c.name;
      for (const M::State& s : seen) {
        if (const auto* done = std::get_if<M::Completed>(&s)) {
          EXPECT_EQ(done->request.id, second.id) << c.name;
        }
      }

      // A late completion of the first request, delivered by hand, changes nothing and
      // notifies nobody.
      rt.send(M::Finished{first.id, Entries{}});
      EXPECT_EQ(seen.size(), 4u);
      rt.send(M::Close{});
      rt.send(M::Submit{M::Request::make("after", M::Headword{})});
      EXPECT_TRUE(std::holds_alternative<M::Closed>(rt.state()));
    }
  }
}

TEST(LookupRequestRuntime, CancelledBeforeItStartsSendsNothing) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(1);
  std::atomic<int> calls{0};
  std::mutex blocker;
  std::unique_lock hold(blocker);
  // Occupy the single worker so that the look-up task is still queued when it is cancelled.
  pool.submit(runtime::TaskPriority::userInitiated, [&](std::stop_token) { std::lock_guard wait(blocker); });
  runtime::Runtime<M> rt(ui, pool, M::initialState(), M([&](const M::Request&, std::stop_token) {
                           ++calls;
                           return Entries{};
                         }));
  const dict::Uuid idle = dict::Uuid::random();
  rt.send(M::Submit{M::Request::make("dog", M::Headword{})});
  rt.send(M::Invalidate{idle});
  hold.unlock();
  settle(rt, ui);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(rt.state(), M::State(M::Idle{idle}));
}

}  // namespace
}  // namespace tarnwick::lookup
