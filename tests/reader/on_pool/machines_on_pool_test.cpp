// The reader's machines driven by their runtime on a real pool: the effects' bodies, not only
// the tables.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "gate.h"
#include "reader/reader_lifecycle_machine.h"
#include "reader/reader_work_machine.h"
#include "runtime/manual_executor.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"

namespace tarnwick::reader {
namespace {

using tarnwick::testing::Gate;

using Work = ReaderWorkMachine;

// The variant index picks the name, so the array must follow the order of Kind's alternatives; a
// further alternative would index past its end.
std::string nameOf(const Work::Request::Kind& kind) {
  constexpr const char* names[] = {"add", "load", "startup", "reload"};
  return names[kind.index()];
}

// Load fails with a message between two requests that succeed. The queue goes on regardless, and
// the outcome kept is that of the last request, so the final state holds reload with no error.
// perform runs on the pool, hence the mutex around the shared list.
TEST(ReaderWorkMachineOnPool, PerformsEachRequestInOrderAndKeepsTheLastOutcome) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(3);
  std::mutex mutex;
  std::vector<std::string> performed;
  Work machine;
  machine.perform = [&](const Work::Request::Kind& kind, std::stop_token) -> std::optional<std::string> {
    std::lock_guard lock(mutex);
    performed.push_back(nameOf(kind));
    if (std::holds_alternative<Work::Request::Load>(kind)) return "cannot open";
    return std::nullopt;
  };
  runtime::Runtime<Work> runtime(ui, pool, Work::Idle{}, machine);
  const Work::Request startup{runtime::Uuid::random(), Work::Request::Startup{}};
  const Work::Request load{runtime::Uuid::random(), Work::Request::Load{"/x.dsl"}};
  const Work::Request reload{runtime::Uuid::random(), Work::Request::Reload{}};
  runtime.send(Work::Enqueue{startup});
  runtime.send(Work::Enqueue{load});
  runtime.send(Work::Enqueue{reload});
  // The wait accepts a Finished for any request; the comparison below pins it to reload, the last
  // one sent.
  ASSERT_TRUE(ui.runUntil([&] { return std::holds_alternative<Work::Finished>(runtime.state()); }));
  EXPECT_EQ(runtime.state(), Work::State(Work::Finished{reload, std::nullopt}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(performed, (std::vector<std::string>{"startup", "load", "reload"}));
}

// The gate is never opened here, so the first request can leave its wait through the stop token
// alone, which makes gate.wait return false and sets sawStop.
TEST(ReaderWorkMachineOnPool, CloseCancelsTheRunningRequestAndDropsTheQueue) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(2);
  Gate gate;
  std::atomic<int> started{0};
  std::atomic<bool> sawStop{false};
  Work machine;
  machine.perform = [&](const Work::Request::Kind&, std::stop_token stop) -> std::optional<std::string> {
    ++started;
    if (!gate.wait(stop)) sawStop = true;
    return std::nullopt;
  };
  // Declared outside the inner block so that it outlives the runtime whose observer appends to it.
  std::vector<Work::State> published;
  {
    runtime::Runtime<Work> runtime(ui, pool, Work::Idle{}, machine);
    runtime.observe([&](const Work::State& state) { published.push_back(state); });
    runtime.send(Work::Enqueue{{runtime::Uuid::random(), Work::Request::Startup{}}});
    runtime.send(Work::Enqueue{{runtime::Uuid::random(), Work::Request::Reload{}}});
    // Close must meet a request already inside perform; sent earlier, it might cancel startup
    // before it began, and sawStop would stay false.
    ASSERT_TRUE(ui.runUntil([&] { return started.load() == 1; }));
    runtime.send(Work::Close{});
    // The cancelled task wakes with its stop token requested and reports nothing.
    ASSERT_TRUE(ui.runUntil([&] { return sawStop.load(); }));
    ui.runUntilIdle();
    EXPECT_EQ(runtime.state(), Work::State(Work::Closed{}));
  }
  EXPECT_EQ(started.load(), 1) << "the waiting request never ran";
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), Work::State(Work::Closed{}));
}

struct Session {
  int number = 0;
};
using Lifecycle = ReaderLifecycleMachine<Session>;

// Follows a restart that overlaps a shutdown. Release starts awaitShutdown for the first session
// on the pool, and the second session is prepared and activated while that call is held at the
// gate. It waits in the restart slot of Stopping and reaches Loading once the gate opens.
TEST(ReaderLifecycleMachineOnPool, TheStopEffectWaitsForShutdownThenLoadsTheQueuedSession) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(2);
  Gate shutdown;
  std::mutex mutex;
  std::vector<std::shared_ptr<Session>> waitedFor;
  Lifecycle machine;
  machine.awaitShutdown = [&](const std::shared_ptr<Session>& session, std::stop_token stop) {
    {
      // The inner block releases the mutex before the wait, so it is not held for as long as the
      // gate stays shut.
      std::lock_guard lock(mutex);
      waitedFor.push_back(session);
    }
    shutdown.wait(stop);
  };
  auto first = std::make_shared<Session>(Session{1});
  auto second = std::make_shared<Session>(Session{2});
  runtime::Runtime<Lifecycle> runtime(ui, pool, Lifecycle::Inactive{}, machine);
  runtime.send(Lifecycle::Prepare{first});
  runtime.send(Lifecycle::Activate{});
  runtime.send(Lifecycle::Ready{first});
  runtime.send(Lifecycle::Release{});
  runtime.send(Lifecycle::Prepare{second});
  runtime.send(Lifecycle::Activate{});
  // The gate is still shut, so no end of the shutdown can be reported yet and Stopping is a stable
  // state to compare.
  ui.runUntilIdle();
  EXPECT_EQ(runtime.state(), Lifecycle::State(Lifecycle::Stopping{first, Lifecycle::Restart::activate(second)}));
  shutdown.open();
  ASSERT_TRUE(ui.runUntil([&] { return std::holds_alternative<Lifecycle::Loading>(runtime.state()); }));
  EXPECT_EQ(runtime.state(), Lifecycle::State(Lifecycle::Loading{second}));
  std::lock_guard lock(mutex);
  // A single entry: one shutdown wait, for the session being stopped and not for its successor.
  EXPECT_EQ(waitedFor, std::vector<std::shared_ptr<Session>>{first});
}

}  // namespace
}  // namespace tarnwick::reader
