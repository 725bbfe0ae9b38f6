/*
 * Scripted checks of a work queue kept as a state machine: one request runs while the others wait
 * in order. Each reduce call changes the state in place and returns the effect to perform. The
 * effects are only inspected here and never performed, so no executor or task pool is needed. The
 * first test carries one state through a list of steps, so each step starts from what the step
 * before it left; the other two look at the idle state and at the identifier shared by the run and
 * cancel effects.
 */
#include "reader/reader_work_machine.h"

#include <gtest/gtest.h>

#include "effect_description.h"

namespace tarnwick::reader {
namespace {

using M = ReaderWorkMachine;
using Request = M::Request;

// Each call draws a fresh id, and a completion is matched to the running request by that id. A
// test must therefore keep the returned request to be able to complete it later.
Request request(Request::Kind kind) { return Request{runtime::Uuid::random(), std::move(kind)}; }

// One step of a scripted run: the event, then the state and effect it must give.
struct Step {
  const char* what;
  M::Event event;
  M::State expected;
  // The text describe() gives for the effect. It does not show the identifier's value, which the
  // last test checks instead.
  const char* effect;
};

TEST(ReaderWorkMachine, RunsRequestsOneAtATimeInEnqueueOrder) {
  const auto startup = request(Request::Startup{});
  const auto load = request(Request::Load{"/dicts/wn.index"});
  const auto reload = request(Request::Reload{});
  const auto again = request(Request::Load{"/dicts/wn.index"});  // equal kind: runs again
  const auto add = request(Request::Add{{"/a.dsl", "/b.ifo"}});
  const std::vector<Step> steps = {
      {"first request starts at once", M::Enqueue{startup}, M::Running{startup, {}}, "run(id)"},
      {"second waits", M::Enqueue{load}, M::Running{startup, {load}}, "none"},
      {"third waits behind it", M::Enqueue{reload}, M::Running{startup, {load, reload}}, "none"},
      {"a stale completion changes nothing", M::Completed{runtime::Uuid::random(), "late"},
       M::Running{startup, {load, reload}}, "none"},
      {"the next starts in the same step", M::Completed{startup.id, std::nullopt}, M::Running{load, {reload}},
       "run(id)"},
      {"an error with requests waiting is not kept", M::Completed{load.id, "cannot open"}, M::Running{reload, {}},
       "run(id)"},
      {"a completion of an earlier request is stale", M::Completed{load.id, std::nullopt}, M::Running{reload, {}},
       "none"},
      {"the last outcome is kept", M::Completed{reload.id, "reload failed"}, M::Finished{reload, "reload failed"},
       "none"},
      {"completions while finished are ignored", M::Completed{reload.id, std::nullopt},
       M::Finished{reload, "reload failed"}, "none"},
      {"enqueue after finished starts at once", M::Enqueue{again}, M::Running{again, {}}, "run(id)"},
      {"", M::Enqueue{add}, M::Running{again, {add}}, "none"},
      {"close cancels the running one and drops the queue", M::Close{}, M::Closed{}, "cancel(id)"},
      {"nothing after close", M::Enqueue{startup}, M::Closed{}, "none"},
      {"", M::Completed{again.id, std::nullopt}, M::Closed{}, "none"},
      {"not even close", M::Close{}, M::Closed{}, "none"},
  };
  const M machine;
  M::State state = M::Idle{};
  for (const auto& step : steps) {
    // The state carries over between steps, so one wrong step can make the later ones fail as
    // well: look at the first failure first.
    const auto effect = machine.reduce(state, step.event);
    EXPECT_EQ(state, step.expected) << step.what;
    EXPECT_EQ(testing::describe(effect), step.effect) << step.what;
  }
}

TEST(ReaderWorkMachine, IdleIgnoresCompletionsAndClosesOnClose) {
  const M machine;
  M::State state = M::Idle{};
  EXPECT_EQ(testing::describe(machine.reduce(state, M::Completed{runtime::Uuid::random(), std::nullopt})), "none");
  EXPECT_EQ(state, M::State(M::Idle{}));
  // Close returns the cancel effect even with nothing running; only an already closed machine
  // answers close with none.
  EXPECT_EQ(testing::describe(machine.reduce(state, M::Close{})), "cancel(id)");
  EXPECT_EQ(state, M::State(M::Closed{}));
}

TEST(ReaderWorkMachine, EveryPerformEffectIsRegisteredUnderWorkWithoutCancellingInFlight) {
  const M machine;
  M::State state = M::Idle{};
  const auto effect = machine.reduce(state, M::Enqueue{request(Request::Startup{})});
  const auto& run = std::get<runtime::Effect<M::Event>::Run>(effect.operation());
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(run.id.has_value());
  EXPECT_EQ(*run.id, runtime::EffectID(M::EffectKey::work));
  EXPECT_FALSE(run.cancelInFlight);
  const auto cancel = machine.reduce(state, M::Close{});
  EXPECT_EQ(std::get<runtime::Effect<M::Event>::Cancel>(cancel.operation()).id, runtime::EffectID(M::EffectKey::work));
}

}  // namespace
}  // namespace tarnwick::reader
