/*
 * Checks the reader's lifecycle table by calling reduce directly, with no runtime or threads.
 * reduce changes the given state in place and returns an effect, which is compared as text. A
 * session moves from prepared through loading to active or failed; a release moves it to stopping,
 * where one successor can wait in the restart slot until the stop is reported. A report about a
 * session counts only if it carries the very object the state holds.
 */
#include "reader/reader_lifecycle_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "effect_description.h"

namespace tarnwick::reader {
namespace {

struct FakeSession {
  int number = 0;
};
using Machine = ReaderLifecycleMachine<FakeSession>;
using State = Machine::State;
using Event = Machine::Event;
using Restart = Machine::Restart;

// The states hold a, with r1 as a successor already queued; r2 is one newly offered. An event
// carrying twin must be ignored even where the same event carrying a is accepted.
struct Sessions {
  std::shared_ptr<FakeSession> a = std::make_shared<FakeSession>(FakeSession{1});
  std::shared_ptr<FakeSession> r1 = std::make_shared<FakeSession>(FakeSession{2});
  std::shared_ptr<FakeSession> r2 = std::make_shared<FakeSession>(FakeSession{3});
  std::shared_ptr<FakeSession> twin = std::make_shared<FakeSession>(FakeSession{1});  // a's contents, not a
};

// Every event in every state: the transitions of the table, and nothing for every other pair.
TEST(ReaderLifecycleMachine, EveryEventInEveryState) {
  const Sessions s;
  // The names double as keys into the transitions map. "m0" differs from the "m" of the failure
  // event, so a repeated failure shows up as a change of message.
  const std::vector<std::pair<std::string, State>> states = {
      {"inactive", Machine::Inactive{}},
      {"prepared(a)", Machine::Prepared{s.a}},
      {"loading(a)", Machine::Loading{s.a}},
      {"active(a)", Machine::Active{s.a}},
      {"failed(a)", Machine::Failed{s.a, "m0"}},
      {"stopping(a, none)", Machine::Stopping{s.a, Restart::none()}},
      {"stopping(a, prepared(r1))", Machine::Stopping{s.a, Restart::prepared(s.r1)}},
      {"stopping(a, activate(r1))", Machine::Stopping{s.a, Restart::activate(s.r1)}},
  };
  const std::vector<std::pair<std::string, Event>> events = {
      {"prepare(r2)", Machine::Prepare{s.r2}},
      {"activate", Machine::Activate{}},
      {"ready(a)", Machine::Ready{s.a}},
      {"ready(twin)", Machine::Ready{s.twin}},
      {"failed(a)", Machine::StartupFailed{s.a, "m"}},
      {"failed(twin)", Machine::StartupFailed{s.twin, "m"}},
      {"release", Machine::Release{}},
      {"stopped(a)", Machine::Stopped{s.a}},
      {"stopped(twin)", Machine::Stopped{s.twin}},
  };
  struct Expected {
    State state;
    std::string effect;
  };
  // Holds 17 of the 72 pairs that 8 states and 9 events give; the other 55 must change nothing.
  // "run" stands where a release starts a stop. During a stop, prepare, activate and release alter
  // just the restart slot, which then decides whether stopped(a) leads to inactive, prepared or
  // loading.
  const std::map<std::pair<std::string, std::string>, Expected> transitions = {
      {{"inactive", "prepare(r2)"}, {Machine::Prepared{s.r2}, "none"}},
      {{"prepared(a)", "activate"}, {Machine::Loading{s.a}, "none"}},
      {{"prepared(a)", "release"}, {Machine::Stopping{s.a, Restart::none()}, "run"}},
      {{"loading(a)", "ready(a)"}, {Machine::Active{s.a}, "none"}},
      {{"loading(a)", "failed(a)"}, {Machine::Failed{s.a, "m"}, "none"}},
      {{"loading(a)", "release"}, {Machine::Stopping{s.a, Restart::none()}, "run"}},
      {{"active(a)", "release"}, {Machine::Stopping{s.a, Restart::none()}, "run"}},
      {{"failed(a)", "activate"}, {Machine::Loading{s.a}, "none"}},
      {{"failed(a)", "failed(a)"}, {Machine::Failed{s.a, "m"}, "none"}},  // told again in another language
      {{"failed(a)", "release"}, {Machine::Stopping{s.a, Restart::none()}, "run"}},
      {{"stopping(a, none)", "prepare(r2)"}, {Machine::Stopping{s.a, Restart::prepared(s.r2)}, "none"}},
      {{"stopping(a, none)", "stopped(a)"}, {Machine::Inactive{}, "none"}},
      {{"stopping(a, prepared(r1))", "activate"}, {Machine::Stopping{s.a, Restart::activate(s.r1)}, "none"}},
      {{"stopping(a, prepared(r1))", "release"}, {Machine::Stopping{s.a, Restart::none()}, "none"}},
      {{"stopping(a, prepared(r1))", "stopped(a)"}, {Machine::Prepared{s.r1}, "none"}},
      {{"stopping(a, activate(r1))", "release"}, {Machine::Stopping{s.a, Restart::none()}, "none"}},
      {{"stopping(a, activate(r1))", "stopped(a)"}, {Machine::Loading{s.r1}, "none"}},
  };
  const Machine machine;
  for (const auto& [stateName, initial] : states) {
    for (const auto& [eventName, event] : events) {
      // reduce works in place, so each pair gets its own copy and initial stays intact for the
      // comparison.
      State state = initial;
      const auto effect = machine.reduce(state, event);
      const auto found = transitions.find({stateName, eventName});
      // A misspelt key in the map also lands here and fails, because every listed transition
      // changes the state.
      if (found == transitions.end()) {
        EXPECT_EQ(state, initial) << stateName << " + " << eventName << " must be ignored";
        EXPECT_EQ(testing::describe(effect), "none") << stateName << " + " << eventName;
      } else {
        EXPECT_EQ(state, found->second.state) << stateName << " + " << eventName;
        EXPECT_EQ(testing::describe(effect), found->second.effect) << stateName << " + " << eventName;
      }
    }
  }
}

// The restart is requested while the old session is still stopping: r1 takes the slot, Activate
// marks it to load, and Stopped makes it the loading session.
TEST(ReaderLifecycleMachine, OverlappingRestartQueuesOneSuccessor) {
  const Sessions s;
  const Machine machine;
  State state = Machine::Active{s.a};
  EXPECT_EQ(testing::describe(machine.reduce(state, Machine::Release{})), "run");
  EXPECT_EQ(testing::describe(machine.reduce(state, Machine::Release{})), "none") << "one stop effect only";
  machine.reduce(state, Machine::Prepare{s.r1});
  machine.reduce(state, Machine::Prepare{s.r2});  // the slot is taken: r2 is never referenced
  machine.reduce(state, Machine::Activate{});
  EXPECT_EQ(state, State(Machine::Stopping{s.a, Restart::activate(s.r1)}));
  EXPECT_EQ(currentSession<FakeSession>(state), s.r1);
  machine.reduce(state, Machine::Stopped{s.a});
  EXPECT_EQ(state, State(Machine::Loading{s.r1}));
  // The one reference left is the one in s; the event that carried r2 was a temporary and is gone
  // by now.
  EXPECT_EQ(s.r2.use_count(), 1) << "no state holds r2";
}

// twin equals a in contents, so comparing sessions by value would make these states equal and let
// a report from one session pass for another's.
TEST(ReaderLifecycleMachine, SessionsCompareByIdentityAndMessagesByText) {
  const Sessions s;
  EXPECT_NE(State(Machine::Active{s.a}), State(Machine::Active{s.twin}));
  EXPECT_NE(State(Machine::Failed{s.a, "one"}), State(Machine::Failed{s.a, "two"}));
  EXPECT_EQ(State(Machine::Failed{s.a, "one"}), State(Machine::Failed{s.a, "one"}));
  EXPECT_NE(Event(Machine::Stopped{s.a}), Event(Machine::Stopped{s.twin}));
}

// A stop with an empty restart slot gives null although the state still holds a; with a filled
// slot it gives the successor, whether or not that one has been activated.
TEST(ReaderLifecycleMachine, CurrentSessionOfEveryState) {
  const Sessions s;
  const std::vector<std::pair<State, std::shared_ptr<FakeSession>>> cases = {
      {Machine::Inactive{}, nullptr},
      {Machine::Prepared{s.a}, s.a},
      {Machine::Loading{s.a}, s.a},
      {Machine::Active{s.a}, s.a},
      {Machine::Failed{s.a, "m"}, s.a},
      {Machine::Stopping{s.a, Restart::none()}, nullptr},
      {Machine::Stopping{s.a, Restart::prepared(s.r1)}, s.r1},
      {Machine::Stopping{s.a, Restart::activate(s.r1)}, s.r1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(currentSession<FakeSession>(cases[i].first), cases[i].second) << "case " << i;
  }
}

}  // namespace
}  // namespace tarnwick::reader
