/*
 * Exercises an actor runtime: events sent from other threads enter an inbox, are reduced one at a
 * time on the actor's executor, and the new states go to observers and state streams. Effects run
 * on a task pool and send their events back through the same inbox. Where a test passes actorEx_,
 * it decides itself when the actor runs; where it leaves it out, the actor works on real threads
 * and the test waits on promises. The teardown tests check which events and tasks still count
 * afterwards, and the last test compares the order of pool jobs at different priorities.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/actor_runtime.h"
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
using testing::Note;
using E = Effect<Note>;

// Reducer for tests that care only about which events were reduced and in what order: it starts no
// effect, so nothing but the test's own sends reaches the inbox.
E record(Journal& s, const Note& e) {
  s.record(e.name);
  s.value += e.n;
  return E::none();
}

template <class T>
T await(std::promise<T>& promise) {
  auto future = promise.get_future();
  EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
  return future.get();
}

class ActorRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setHandler returns the handler it replaces, and TearDown puts that one back. The lambda
    // captures this, so it must not stay installed after the fixture is gone.
    previous_ = RuntimeDiagnostics::setHandler([this](const std::string& message) { dropped_.push_back(message); });
  }
  void TearDown() override { RuntimeDiagnostics::setHandler(previous_); }

  // Reads the state on the actor (a ManualExecutor the test drives).
  Journal stateOf(ActorRuntime<JournalMachine>& actor) {
    std::optional<Journal> state;
    // The callback is only handed to the actor's executor here, and state stays empty until the
    // executor runs on the next line. That run also carries out whatever else is waiting there.
    // The read still works after a teardown, which two tests rely on.
    actor.state([&](const Journal& s) { state = s; });
    actorEx_.runUntilIdle();
    return state.value();
  }

  ManualExecutor ui_;
  ManualExecutor actorEx_;
  Gate gate_;
  // Declared after the executors and the gate, so it is destroyed before them: its tasks may still
  // refer to them.
  TaskPool pool_{4};
  std::vector<std::string> dropped_;  // on ui_
  RuntimeDiagnostics::Handler previous_;
};

TEST_F(ActorRuntimeTest, EventsFromSeveralThreadsAreEachReducedOnceAndPublished) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::optional<ActorRuntime<JournalMachine>> actor;
  actor.emplace(ui_, pool_, Journal{}, JournalMachine{[](Journal& s, const Note& e) {
                  s.value += e.n;
                  return E::none();
                }});
  std::vector<int> observed;  // written on the actor only
  // The observer is called with the current state on registration and then after each reduction,
  // so the first entry is 0.
  actor->observe([&](const Journal& s) { observed.push_back(s.value); });
  // Unbounded because nobody receives until the actor is gone. A policy that keeps only the newest
  // values would drop early states, and the sequence checked at the end would have gaps.
  Channel<Journal> states = actor->stream(BufferingPolicy::unbounded());

  std::vector<std::jthread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) actor->send({"add", 1});
    });
  }
  // All sends must have returned before settled is asked, or it could answer between two of them.
  for (auto& sender : senders) sender.join();

  std::promise<bool> settled;
  actor->settled(60s, [&](bool answer) { settled.set_value(answer); });
  EXPECT_TRUE(await(settled));
  std::promise<int> value;
  actor->state([&](const Journal& s) { value.set_value(s.value); });
  EXPECT_EQ(await(value), kThreads * kPerThread);

  actor.reset();  // tears down: the state stream is finished
  // 4 threads times 250 events make 1000 reductions, plus the initial state: 1001 entries running
  // from 0 to 1000. A lost event would shorten the list, and two events reduced at the same time
  // would break the sequence. The stream is held to the same numbers below.
  ASSERT_EQ(observed.size(), static_cast<std::size_t>(kThreads * kPerThread + 1));
  for (std::size_t i = 0; i < observed.size(); ++i) ASSERT_EQ(observed[i], static_cast<int>(i));
  int expected = 0;
  while (auto state = states.receive()) EXPECT_EQ(state->value, expected++);
  EXPECT_EQ(expected, kThreads * kPerThread + 1);
}

TEST_F(ActorRuntimeTest, SettledWaitsForEventsStillInTheInbox) {
  ActorRuntime<JournalMachine> actor(ui_, actorEx_, pool_, Journal{}, JournalMachine{record});
  std::optional<bool> answer;
  actor.settled(1s, [&](bool settled) { answer = settled; });
  actor.send({"a"});
  actorEx_.runUntilIdle();  // the check comes first and sees the event on its way
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(stateOf(actor).seen(), std::vector<std::string>{"a"});
  // The repeated look at the inbox needs time to pass, and on a manual executor the test has to
  // supply it. 2 ms is enough, far below the 1 s limit.
  actorEx_.advance(2ms);
  EXPECT_EQ(answer, true);
}

TEST_F(ActorRuntimeTest, ObserverSendIsReducedAfterTheDrainInProgress) {
  ActorRuntime<JournalMachine> actor(ui_, actorEx_, pool_, Journal{}, JournalMachine{record});
  std::vector<std::vector<std::string>> afterSend;
  actor.observe([&](const Journal& s) {
    // Matches only the state right after a. Once b is reduced the list is {a, b}, so the observer
    // sends once and does not feed itself.
    if (s.seen() == std::vector<std::string>{"a"}) {
      actor.send({"b"});
      afterSend.push_back(s.seen());
    }
  });
  actor.send({"a"});
  actorEx_.runUntilIdle();
  EXPECT_EQ(afterSend, std::vector<std::vector<std::string>>{{"a"}}) << "b is not reduced inside a's drain";
  EXPECT_EQ(stateOf(actor).seen(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ActorRuntimeTest, TeardownFinishesTheInboxAndCountsNothingAfterwards) {
  ActorRuntime<JournalMachine> actor(ui_, actorEx_, pool_, Journal{}, JournalMachine{record});
  // Takes effect only when actorEx_ runs, which is why the next send still finds the inbox open.
  actor.teardown();
  actor.send({"queued"});  // enters the inbox before the actor tears down
  actorEx_.runUntilIdle();
  actor.send({"after"});  // the inbox is finished: neither counted nor reduced
  // The diagnostics handler is called on ui_, so dropped_ stays empty until this executor has run.
  ui_.runUntilIdle();

  ASSERT_EQ(dropped_.size(), 2u);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  for (const auto& message : dropped_) EXPECT_EQ(message.rfind("ActorRuntime<LambdaMachine<", 0), 0u) << message;
  EXPECT_TRUE(stateOf(actor).seen().empty());
  std::optional<bool> answer;
  // A limit of 0s leaves no time for a leftover count to go down, so the answer is true only if
  // nothing is in flight already.
  actor.settled(0s, [&](bool settled) { answer = settled; });
  actorEx_.runUntilIdle();
  EXPECT_EQ(answer, true) << "a send after teardown must not leave an event counted in flight";
}

TEST_F(ActorRuntimeTest, TeardownFromAnObserverStartsNothingAndCancelsRunningTasks) {
  std::promise<bool> sendReturned;
  ActorRuntime<JournalMachine> actor(ui_, actorEx_, pool_, Journal{}, JournalMachine{[&](Journal& s, const Note& e) {
                                       s.record(e.name);
                                       if (e.name == "go") {
                                         return E::run([&](const Send<Note>& send, std::stop_token stop) {
                                           // A default token has no stop source and never reports
                                           // a stop, so the task stays at the gate although
                                           // teardown has cancelled it. The real token is read
                                           // only after the send has returned.
                                           gate_.wait(std::stop_token{});  // ignores cancellation
                                           send({"late"});
                                           sendReturned.set_value(stop.stop_requested());
                                         });
                                       }
                                       if (e.name == "a") return E::send({"never"});
                                       return E::none();
                                     }});
  actor.observe([&](const Journal& s) {
    // The observer is also called with the initial state, where the list is empty and back() would
    // be undefined. Teardown happens here while a is still being handled, so the send that a asked
    // for must come to nothing: never does not appear in the final state.
    if (!s.seen().empty() && s.seen().back() == "a") actor.teardown();
  });
  actor.send({"go"});
  actor.send({"a"});
  actorEx_.runUntilIdle();
  std::optional<std::size_t> count;
  actor.runningEffectCount([&](std::size_t n) { count = n; });
  actorEx_.runUntilIdle();
  // The task is still held at the closed gate, so 0 means that teardown drops it from the count
  // without waiting for it to end.
  EXPECT_EQ(count, 0u);

  gate_.open();
  EXPECT_TRUE(await(sendReturned)) << "the straggler's send returns at once";
  actorEx_.runUntilIdle();
  EXPECT_EQ(stateOf(actor).seen(), (std::vector<std::string>{"go", "a"}));
}

TEST_F(ActorRuntimeTest, DestructionTearsDownAndCancelsTasks) {
  std::promise<void> entered;
  std::promise<bool> ended;
  std::optional<ActorRuntime<JournalMachine>> actor;
  actor.emplace(ui_, pool_, Journal{}, JournalMachine{[&](Journal&, const Note&) {
                  return E::run([&](const Send<Note>& send, std::stop_token stop) {
                    entered.set_value();
                    // This wait gets the real token. Nobody opens the gate in this test, so only
                    // cancellation by the destructor lets the body go on.
                    gate_.wait(stop);
                    send({"late"});
                    ended.set_value(stop.stop_requested());
                  });
                }});
  actor->send({"go"});
  // Makes sure the body is running, so that reset() has to cancel a started task and not one still
  // in the queue.
  entered.get_future().wait();
  actor.reset();
  EXPECT_TRUE(await(ended));
}

// The pool's only worker is held while a utility job waits in its queue; then a runtime starts
// an effect. At utility priority the effect queues behind that job, at userInitiated it goes
// first. Both runtimes share the core that submits effects, and both must pass it the priority.
TEST_F(ActorRuntimeTest, EffectsRunAtTheRuntimesPriority) {
  struct Case {
    bool actor;
    TaskPriority priority;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {true, TaskPriority::utility, {"queued", "effect"}},
      {true, TaskPriority::userInitiated, {"effect", "queued"}},
      {false, TaskPriority::utility, {"queued", "effect"}},
      {false, TaskPriority::userInitiated, {"effect", "queued"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.actor ? "ActorRuntime " : "Runtime ") << static_cast<int>(c.priority));
    TaskPool pool(1);
    std::latch started(1);
    std::latch release(1);
    TaskHandle blocker = pool.submit(TaskPriority::utility, [&](std::stop_token) {
      started.count_down();
      release.wait();
    });
    // Until the blocker holds the only worker, a job could start as soon as it is submitted. From
    // here on the order is decided by the queue alone.
    started.wait();
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
      std::lock_guard lock(mutex);
      order.push_back(what);
    };
    TaskHandle queued = pool.submit(TaskPriority::utility, [&](std::stop_token) { note("queued"); });
    std::promise<void> effectRan;
    JournalMachine machine{[&](Journal&, const Note&) {
      return E::run([&](const Send<Note>&) {
        note("effect");
        effectRan.set_value();
      });
    }};
    std::unique_ptr<ActorRuntime<JournalMachine>> actor;
    std::unique_ptr<Runtime<JournalMachine>> runtime;
    if (c.actor) {
      actor = std::make_unique<ActorRuntime<JournalMachine>>(ui_, actorEx_, pool, Journal{}, machine, c.priority);
      actor->send({"go"});
      actorEx_.runUntilIdle();  // reduced: the effect is in the pool's queue
    } else {
      runtime = std::make_unique<Runtime<JournalMachine>>(ui_, pool, Journal{}, machine, c.priority);
      // This runtime reduces inside send on the calling thread, so the effect is already in the
      // pool's queue when send returns and no executor has to be run.
      runtime->send({"go"});
    }
    release.count_down();
    // Waiting for both jobs, whichever went first, makes sure that order holds two names before it
    // is compared.
    queued.join();
    effectRan.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, c.order);
  }
}

}  // namespace
}  // namespace tarnwick::runtime
