/*
 * Tests a runtime that owns a state, reduces events into it one after another, and runs the
 * effects that the reducer returns on a task pool. Effects send their events back through the UI
 * executor, which is driven by hand here, so the test decides when such an event is reduced. A
 * gate holds effect bodies open while the test looks at what is registered, cancelled or torn
 * down. Observers and streams show which states are published, and a diagnostics handler collects
 * messages about events sent too late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/manual_executor.h"
#include "runtime/runtime.h"
#include "runtime/runtime_diagnostics.h"
#include "runtime/task_pool.h"
#include "test_machines.h"

using namespace std::chrono_literals;

namespace tarnwick::runtime {
namespace {

using testing::Gate;
using testing::Journal;
using testing::JournalMachine;
using testing::LambdaMachine;
using testing::Note;
using E = Effect<Note>;

// Sets the state to the last event.
struct Counter {
  using State = int;
  using Event = int;
  Effect<int> reduce(int& state, const int& event) const {
    state = event;
    return Effect<int>::none();
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = RuntimeDiagnostics::setHandler([this](const std::string& message) { dropped_.push_back(message); });
  }
  // The runtime goes first, while the handler that writes to dropped_ is still installed;
  // afterwards nothing refers to the fixture any more.
  void TearDown() override {
    runtime_.reset();
    RuntimeDiagnostics::setHandler(previous_);
  }

  // Replaces the runtime of an earlier call, so a reference returned before is no longer valid.
  // Step functions reach the runtime through runtime_, because the reference returned here does
  // not exist yet when they are created.
  Runtime<JournalMachine>& start(std::function<E(Journal&, const Note&)> step) {
    runtime_ = std::make_unique<Runtime<JournalMachine>>(ui_, pool_, Journal{}, JournalMachine{std::move(step)});
    return *runtime_;
  }

  bool runUntil(const std::function<bool()>& done) { return ui_.runUntil(done); }

  // An effect that stays registered until the test opens the gate or the task is asked to stop.
  E waitAtGate() {
    return E::run([this](const Send<Note>&, std::stop_token stop) { gate_.wait(stop); });
  }

  // Declared before runtime_, as are the gate and the pool, so that the runtime that uses them is
  // destroyed before them.
  ManualExecutor ui_;
  Gate gate_;
  TaskPool pool_{4};
  std::unique_ptr<Runtime<JournalMachine>> runtime_;
  std::vector<std::string> dropped_;
  RuntimeDiagnostics::Handler previous_;
};

TEST_F(RuntimeTest, ObserverSendIsReducedInTheSameDrainAfterTheCurrentEffectStarted) {
  std::optional<std::size_t> registeredWhenBWasReduced;
  auto& runtime = start([&](Journal& s, const Note& e) {
    s.record(e.name);
    if (e.name == "a") return waitAtGate();
    if (e.name == "b") registeredWhenBWasReduced = runtime_->runningEffectCount();
    return E::none();
  });
  std::vector<std::size_t> seenWhenObserverSendReturned;
  runtime.observe([&](const Journal& s) {
    // Matches the notification for "a" alone. Without this condition the notifications for "b" and
    // "c" would send further events without end.
    if (s.seen() == std::vector<std::string>{"a"}) {
      runtime_->send({"b"});
      runtime_->send({"c"});
      // Records 1: "b" and "c" were queued, and they are reduced when this notification is over.
      seenWhenObserverSendReturned.push_back(runtime_->state().seen().size());
    }
  });

  runtime.send({"a"});
  EXPECT_EQ(runtime.state().seen(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(seenWhenObserverSendReturned, std::vector<std::size_t>{1}) << "send from an observer returns at once";
  EXPECT_EQ(registeredWhenBWasReduced, 1u) << "a's effect was handed over before b was reduced";

  gate_.open();
  EXPECT_TRUE(runUntil([&] { return runtime.runningEffectCount() == 0; }));
}

TEST_F(RuntimeTest, ObserversSeeEveryChangeAndNothingElse) {
  auto& runtime = start([](Journal& s, const Note& e) {
    if (e.name == "same") return E::send({"add", 1});  // state unchanged, the effect still runs
    if (e.name == "add") s.value += e.n;
    return E::none();
  });
  std::vector<int> first;
  std::vector<int> late;
  runtime.observe([&](const Journal& s) {
    first.push_back(s.value);
    // Registers the second observer while the change to 1 is being announced. It gets its own
    // first call with 1, and must not be called again for the same change.
    if (s.value == 1) runtime_->observe([&](const Journal& t) { late.push_back(t.value); });
  });
  EXPECT_EQ(first, std::vector<int>{0}) << "called once at once";

  runtime.send({"same"});
  EXPECT_EQ(first, std::vector<int>{0});
  EXPECT_TRUE(runUntil([&] { return runtime.state().value == 1; }));
  EXPECT_EQ(late, std::vector<int>{1}) << "registered during a notification: only its own first call";
  runtime.send({"add", 2});
  // "same" left the state equal and so made no call; the entries are the initial 0, then 0 + 1 = 1
  // and 1 + 2 = 3.
  EXPECT_EQ(first, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(late, (std::vector<int>{1, 3}));
}

TEST_F(RuntimeTest, EffectSendIsReducedOnlyAfterTheCallerFinished) {
  auto& runtime = start([](Journal& s, const Note& e) {
    s.record(e.name);
    return e.name == "emit" ? E::send({"echo"}) : E::none();
  });
  runtime.send({"emit"});
  runtime.send({"next"});
  // The echo comes back through the UI executor, which has not been driven yet, so "next"
  // overtakes it.
  EXPECT_EQ(runtime.state().seen(), (std::vector<std::string>{"emit", "next"}));
  EXPECT_TRUE(runUntil([&] { return runtime.state().seen().size() == 3; }));
  EXPECT_EQ(runtime.state().seen().back(), "echo");
}

TEST_F(RuntimeTest, SendReturnsAfterItsEventWasReducedInTheOrderSent) {
  std::atomic<int> reduced = 0;
  std::atomic<bool> returnedEarly = false;
  auto& runtime = start([&](Journal& s, const Note& e) {
    if (e.name == "count") {
      return E::run([&](const Send<Note>& send) {
        for (int i = 1; i <= 5; ++i) {
          send({"n", i});
          // The body runs on a pool thread and its send() blocks until the event has been reduced
          // on the UI side. Right after send i, the reducer must therefore have stored exactly i;
          // a smaller number would mean that send() came back too soon.
          if (reduced.load() != i) returnedEarly = true;
        }
      });
    }
    s.record(std::to_string(e.n));
    reduced = e.n;
    return E::none();
  });
  runtime.send({"count"});
  EXPECT_TRUE(runUntil([&] { return runtime.state().seen().size() == 5 && runtime.runningEffectCount() == 0; }));
  EXPECT_EQ(runtime.state().seen(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_FALSE(returnedEarly);
}

TEST_F(RuntimeTest, CancelInFlightKeepsOnlyTheLatestRun) {
  auto& runtime = start([this](Journal& s, const Note& e) {
    if (e.name == "fetch") {
      int n = e.n;
      return E::run([this, n](const Send<Note>& send, std::stop_token stop) {
               if (gate_.wait(stop)) send({"done", n});
             })
          .cancellable("fetch", true);
    }
    s.record(e.name + std::to_string(e.n));
    return E::none();
  });
  runtime.send({"fetch", 1});
  runtime.send({"fetch", 2});
  // Checked without driving the executor: the cancelled first run has left the count already
  // during the second send.
  EXPECT_EQ(runtime.runningEffectCount(), 1u);
  gate_.open();
  EXPECT_TRUE(runUntil([&] { return runtime.runningEffectCount() == 0 && !runtime.state().seen().empty(); }));
  EXPECT_EQ(runtime.state().seen(), std::vector<std::string>{"done2"});
}

// A body blocked in its Send, waiting for a UI executor that nobody drives, is released by the
// cancellation of its task however it comes.
TEST_F(RuntimeTest, SendReturnsAtOnceWhenItsTaskIsCancelled) {
  enum class Way { cancelEvent, teardown, destroy };
  for (Way way : {Way::cancelEvent, Way::teardown, Way::destroy}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::promise<void> entered;
    std::promise<bool> returned;
    auto& runtime = start([&](Journal& s, const Note& e) {
      s.record(e.name);
      if (e.name == "stop") return E::cancel("job");
      if (e.name != "go") return E::none();
      return E::run([&](const Send<Note>& send, std::stop_token stop) {
               // Tells the test that the body is about to send. Whether the cancellation comes
               // just before or during the send, the send has to return.
               entered.set_value();
               send({"late"});
               // Reached although ui_ has not been driven, and the stop flag shows that
               // cancellation ended the send.
               returned.set_value(stop.stop_requested());
             })
          .cancellable("job", false);
    });
    runtime.send({"go"});
    entered.get_future().wait();
    switch (way) {
      case Way::cancelEvent: runtime.send({"stop"}); break;
      case Way::teardown: runtime.teardown(); break;
      // From here the reference runtime dangles, which is why the code below goes through runtime_
      // and checks it first.
      case Way::destroy: runtime_.reset(); break;
    }
    auto result = returned.get_future();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    // Runs whatever the cancelled send may have left in the queue; "late" must not reach the
    // reducer even then.
    ui_.runUntilIdle();
    if (runtime_) {
      EXPECT_EQ(std::count(runtime_->state().seen().begin(), runtime_->state().seen().end(), "late"), 0);
      EXPECT_TRUE(runUntil([&] { return runtime_->runningEffectCount() == 0; }));
    }
  }
}

TEST_F(RuntimeTest, TeardownFromAnObserverFinishesTheNotificationOnly) {
  auto& runtime = start([this](Journal& s, const Note& e) {
    s.record(e.name);
    return e.name == "a" ? waitAtGate() : E::none();
  });
  std::vector<std::size_t> otherCalls;
  runtime.observe([&](const Journal& s) {
    // True for the notification of "a" only. The event queued here is waiting when teardown()
    // comes, so it has to be thrown away.
    if (s.seen().size() == 1) {
      runtime_->send({"queued"});
      runtime_->teardown();
    }
  });
  runtime.observe([&](const Journal& s) { otherCalls.push_back(s.seen().size()); });

  runtime.send({"a"});
  EXPECT_EQ(runtime.state().seen(), std::vector<std::string>{"a"}) << "queued events are discarded";
  // 0 is the call made on registration and 1 the notification for "a", which still gets to this
  // observer although the first one has just torn the runtime down.
  EXPECT_EQ(otherCalls, (std::vector<std::size_t>{0, 1})) << "the notification reaches every observer";
  EXPECT_EQ(runtime.runningEffectCount(), 0u) << "the current event's effect is not started";

  runtime.send({"after"});
  runtime.teardown();
  runtime.stopObserving(Uuid::random());
  // Only the send after teardown is reported. The second teardown, the unknown observer id and the
  // event discarded from the queue add no message.
  ASSERT_EQ(dropped_.size(), 1u);
  EXPECT_EQ(dropped_[0].rfind("Runtime<LambdaMachine<", 0), 0u) << dropped_[0];
  EXPECT_NE(dropped_[0].find("> dropped '"), std::string::npos);
  EXPECT_EQ(otherCalls.size(), 2u);
  bool answer = false;
  runtime.settled(0s, [&](bool settled) { answer = settled; });
  EXPECT_TRUE(answer) << "settled at once after teardown";
}

TEST_F(RuntimeTest, SettledWaitsOnTheExecutorsVirtualClock) {
  auto& runtime = start([this](Journal&, const Note&) { return waitAtGate(); });
  std::optional<bool> answer;
  auto record = [&](bool settled) { answer = settled; };

  runtime.settled(0s, record);
  EXPECT_EQ(answer, true) << "nothing registered";
  runtime.send({"work"});
  answer.reset();
  runtime.settled(0s, record);
  EXPECT_EQ(answer, false) << "a zero interval answers at once";

  answer.reset();
  runtime.settled(100ms, record);
  ui_.advance(99ms);
  // At 99 of 100 ms no answer has been given; the next millisecond reaches the limit and brings
  // false, since the gate is still closed.
  EXPECT_EQ(answer, std::nullopt);
  ui_.advance(1ms);
  EXPECT_EQ(answer, false);

  answer.reset();
  runtime.settled(1s, record);
  gate_.open();
  // Runs ready jobs but does not move the virtual clock. The effect is gone, yet settled() will
  // notice it at its next timed check, which the 2 ms below bring on.
  EXPECT_TRUE(runUntil([&] { return runtime.runningEffectCount() == 0; }));
  EXPECT_EQ(answer, std::nullopt) << "the next check is due on the virtual clock";
  ui_.advance(2ms);
  EXPECT_EQ(answer, true);
}

TEST_F(RuntimeTest, StreamYieldsCurrentStateThenChangesAndEndsAtTeardown) {
  Runtime<Counter> runtime(ui_, pool_, 0);
  Channel<int> all = runtime.stream(BufferingPolicy::unbounded());
  runtime.send(1);
  // Equal to the current state, so the stream gets no second 1.
  runtime.send(1);
  runtime.send(2);
  Channel<int> newest = runtime.stream(BufferingPolicy::bufferingNewest(1));
  runtime.send(3);
  runtime.send(4);
  // Ends this one channel; the other goes on and still receives 5 below.
  newest.cancel();
  ui_.runUntilIdle();
  runtime.send(5);
  runtime.teardown();

  std::vector<int> values;
  while (auto value = all.receive()) values.push_back(*value);  // ends: teardown finished it
  // The state at the time of the stream() call comes first, then each change, up to the last one
  // before teardown.
  EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(newest.isEnded());
}

// A large payload lives in the state as shared_ptr<const T>: every published and streamed
// state points at the one list the effect built; reducing later events copies only the pointer.
struct Results {
  testing::SharedList<std::string> words = testing::emptyList<std::string>();
  int ticks = 0;
  // The list is compared by pointer, so finding out whether a state changed does not read its
  // strings.
  friend bool operator==(const Results&, const Results&) = default;
};
struct ResultsEvent {
  std::string kind;  // "load", "loaded", "tick"
  testing::SharedList<std::string> words;
  friend bool operator==(const ResultsEvent&, const ResultsEvent&) = default;
};

TEST_F(RuntimeTest, ALargePayloadIsSharedByEveryPublishedState) {
  using Event = ResultsEvent;
  // Atomic because the effect stores the address on a pool thread and the test loads it on its
  // own.
  std::atomic<const std::vector<std::string>*> built = nullptr;
  LambdaMachine<Results, Event> machine{[&](Results& s, const Event& e) {
    if (e.kind == "load") {
      return Effect<Event>::run([&](const Send<Event>& send) {
        auto words = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < 50'000; ++i) words->push_back("headword " + std::to_string(i));
        // Taken before the move. Moving the shared_ptr hands over ownership while the vector stays
        // at this address, so it can be compared with the states later on.
        built = words.get();
        send({"loaded", std::move(words)});
      });
    }
    if (e.kind == "loaded") s.words = e.words;
    if (e.kind == "tick") ++s.ticks;
    return Effect<Event>::none();
  }};
  Runtime<LambdaMachine<Results, Event>> runtime(ui_, pool_, Results{}, machine);
  std::vector<const std::vector<std::string>*> observed;
  runtime.observe([&](const Results& s) { observed.push_back(s.words.get()); });
  Channel<Results> stream = runtime.stream(BufferingPolicy::unbounded());

  runtime.send({"load", nullptr});
  ASSERT_TRUE(runUntil([&] { return runtime.state().words->size() == 50'000u; }));
  for (int i = 0; i < 3; ++i) runtime.send({"tick", nullptr});
  // Finishes the stream, which lets the receive loop below come to an end.
  runtime.teardown();

  const std::vector<std::string>* list = built.load();
  ASSERT_EQ(observed.size(), 5u) << "initial state, loaded, three ticks";
  // Starts at 1 because the first observed state still has the empty initial list.
  for (std::size_t i = 1; i < observed.size(); ++i) EXPECT_EQ(observed[i], list) << i;
  std::vector<int> streamedTicks;
  stream.receive();  // the initial state
  while (auto state = stream.receive()) {
    EXPECT_EQ(state->words.get(), list);
    streamedTicks.push_back(state->ticks);
  }
  // The 0 belongs to the state after "loaded", and each tick adds one more.
  EXPECT_EQ(streamedTicks, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(runtime.state().words.get(), list);
}

TEST(RuntimeDiagnostics, DefaultHandlerWritesOneWarningLine) {
  ManualExecutor ui;
  TaskPool pool(1);
  // An empty handler selects the default one, which prints to standard output.
  auto previous = RuntimeDiagnostics::setHandler({});
  Runtime<Counter> runtime(ui, pool, 0);
  runtime.teardown();
  ::testing::internal::CaptureStdout();
  // The state type is int, so the dropped event appears in the message as '5'.
  runtime.send(5);
  std::string out = ::testing::internal::GetCapturedStdout();
  RuntimeDiagnostics::setHandler(previous);
  EXPECT_EQ(out,
            "\u26A0\uFE0F Runtime<Counter> dropped '5' sent after teardown() \u2014 a straggler effect outlived its "
            "owner. This is defined behaviour; if unexpected, the effect body should observe cancellation.\n");
}

}  // namespace
}  // namespace tarnwick::runtime
