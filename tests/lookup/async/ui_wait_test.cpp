#include "lookup/ui_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/event_loop_executor.h"
#include "wait_limit.h"

namespace tarnwick::lookup {
namespace {

using namespace std::chrono_literals;

// Waits on another thread and runs the loop until that wait has ended.
std::optional<int> waitFromAnotherThread(runtime::EventLoopExecutor& ui,
                                         std::function<void(std::function<void(int)>)> start) {
  std::optional<int> answer;
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    answer = waitOnUi<int>(ui, std::move(start), {});
    ended = true;
  });
  EXPECT_TRUE(ui.runUntil([&] { return ended.load(); }, tarnwick::testing::kWaitLimit));
  waiter.join();
  return answer;
}

TEST(UiWait, AnotherThreadGetsTheAnswerAndTheUiThreadNeverWaitsForItself) {
  runtime::EventLoopExecutor ui;  // this thread is its UI thread
  // On the UI thread the wait cannot be served: nothing at once, not a hang.
  EXPECT_EQ(waitOnUi<int>(ui, [](std::function<void(int)> done) { done(1); }, {}), std::nullopt);
  EXPECT_EQ(waitFromAnotherThread(ui, [](std::function<void(int)> done) { done(42); }), 42);
  // Work that drops its completion without answering ends the wait with nothing.
  EXPECT_EQ(waitFromAnotherThread(ui, [](std::function<void(int)>) {}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::lookup
