/*
 * Checks how a child state machine is embedded in a parent: pullback picks the child's events out
 * of the parent's, reduces the child's part of the state and turns the resulting effect into one
 * that reports parent events under a scoped identifier. Downloads is the child, and Shelf runs it
 * twice under the scopes A and B, so equal inner identifiers must not collide. The Pullback test
 * inspects effects without performing them, while the CompositionTest cases perform them on a
 * pool, with a gate holding the downloads. The last two tests cover Loadable, a value that is
 * idle, loading, loaded or failed.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/composition.h"
#include "runtime/loadable.h"
#include "runtime/manual_executor.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "test_machines.h"

namespace tarnwick::runtime {
namespace {

using testing::Gate;

// A child machine whose downloads wait at a gate; all run under the identifier "x".
struct Downloads {
  struct State {
    testing::SharedList<int> finished = testing::emptyList<int>();
    friend bool operator==(const State&, const State&) = default;
  };
  struct Event {
    std::string kind;  // "start", "startPair", "stop", "finished"
    int n = 0;
    friend bool operator==(const Event&, const Event&) = default;
  };

  // Not owned. The tasks carry this bare pointer, so the gate must outlive them.
  Gate* gate;

  Effect<Event> download(int n) const {
    // A local copy lets the body capture the pointer instead of this, so a running download does
    // not depend on this machine object still existing.
    Gate* g = gate;
    return Effect<Event>::run([g, n](const Send<Event>& send, std::stop_token stop) {
      // wait gives false when the task is stopped before the gate opens, so a cancelled download
      // reports nothing.
      if (g->wait(stop)) send({"finished", n});
    });
  }

  Effect<Event> reduce(State& state, const Event& event) const {
    if (event.kind == "start") return download(event.n).cancellable("x", false);
    // Both runs get the identifier x, and each cancels what is already running under it. With n =
    // 5 the download of 5 starts first, then 6 starts and cancels it, so only 6 can finish.
    if (event.kind == "startPair") return Effect<Event>::merge(download(event.n), download(event.n + 1)).cancellable("x", true);
    if (event.kind == "stop") return Effect<Event>::cancel("x");
    // Reached by any kind not handled above, in practice by the finished event that download
    // sends.
    state.finished = testing::appended(state.finished, event.n);
    return Effect<Event>::none();
  }
};

// A parent running one child always (A) and one optional child (B).
struct Shelf {
  struct State {
    Downloads::State a;
    std::optional<Downloads::State> b;
    int own = 0;
    friend bool operator==(const State&, const State&) = default;
  };
  struct Event {
    char child = 0;  // 'A', 'B', or 0 for the parent's own events
    Downloads::Event inner;
    std::string own;
    friend bool operator==(const Event&, const Event&) = default;
  };

  Downloads child;

  // An empty result tells pullback that the event is not for this child: the state stays as it is
  // and the effect is None.
  static auto extractFor(char which) {
    return [which](const Event& e) -> std::optional<Downloads::Event> {
      if (e.child == which) return e.inner;
      return std::nullopt;
    };
  }
  // The inverse of extractFor for the same letter, so an event reported by a child's download is
  // routed back to that same child.
  static auto embedFor(char which) {
    return [which](const Downloads::Event& inner) { return Event{which, inner, {}}; };
  }

  Effect<Event> reduce(State& state, const Event& event) const {
    // Cancels everything started under scope B without asking B's own reducer, so B's state does
    // not change.
    if (event.own == "stopB") return Effect<Event>::cancelScope(EffectID("B"));
    if (event.own == "bump") ++state.own;
    // Both children are offered every event, and at most one takes it because child holds a single
    // letter. The order in which the two arguments are evaluated is unspecified, which does not
    // matter because each works on its own part of the state.
    return Effect<Event>::merge(
        pullback(child, state, [](State& s) -> Downloads::State& { return s.a; }, event, extractFor('A'),
                 embedFor('A'), EffectID("A")),
        pullback(child, state, [](State& s) -> std::optional<Downloads::State>& { return s.b; }, event,
                 extractFor('B'), embedFor('B'), EffectID("B")));
  }
};

Shelf::Event toA(std::string kind, int n = 0) { return {'A', {std::move(kind), n}, {}}; }
Shelf::Event toB(std::string kind, int n = 0) { return {'B', {std::move(kind), n}, {}}; }

TEST(Pullback, ReducesOnlyTranslatedEventsForPresentChildren) {
  Gate gate;
  Downloads child{&gate};
  Shelf::State state;
  auto atA = [](Shelf::State& s) -> Downloads::State& { return s.a; };
  auto atB = [](Shelf::State& s) -> std::optional<Downloads::State>& { return s.b; };

  auto ignored = pullback(child, state, atA, Shelf::Event{0, {}, "bump"}, Shelf::extractFor('A'), Shelf::embedFor('A'),
                          EffectID("A"));
  EXPECT_TRUE(std::holds_alternative<Effect<Shelf::Event>::None>(ignored.operation()));

  auto absent = pullback(child, state, atB, toB("finished", 1), Shelf::extractFor('B'), Shelf::embedFor('B'),
                         EffectID("B"));
  EXPECT_TRUE(std::holds_alternative<Effect<Shelf::Event>::None>(absent.operation()));
  EXPECT_EQ(state, Shelf::State{}) << "an absent child state ignores the event";

  pullback(child, state, atA, toA("finished", 4), Shelf::extractFor('A'), Shelf::embedFor('A'), EffectID("A"));
  EXPECT_EQ(*state.a.finished, std::vector<int>{4});

  auto started = pullback(child, state, atA, toA("start", 1), Shelf::extractFor('A'), Shelf::embedFor('A'),
                          EffectID("A"));
  const auto& run = std::get<Effect<Shelf::Event>::Run>(started.operation());
  EXPECT_EQ(run.id, EffectID(ScopedEffectID{EffectID("A"), EffectID("x")})) << "scoped, then mapped";
  // The cancel is put in the same scope as the run. With the plain identifier x it would not match
  // the download the child has started.
  auto stopped = pullback(child, state, atA, toA("stop"), Shelf::extractFor('A'), Shelf::embedFor('A'),
                          EffectID("A"));
  EXPECT_EQ(std::get<Effect<Shelf::Event>::Cancel>(stopped.operation()).id,
            EffectID(ScopedEffectID{EffectID("A"), EffectID("x")}));
}

class CompositionTest : public ::testing::Test {
 protected:
  Shelf::State initial() {
    Shelf::State state;
    // B is absent by default, and an absent child ignores its events, so it must be set for
    // downloads to start in it.
    state.b = Downloads::State{};
    return state;
  }

  ManualExecutor ui_;
  Gate gate_;
  TaskPool pool_{4};
};

TEST_F(CompositionTest, ChildCancelReachesOnlyItsOwnScope) {
  Runtime<Shelf> runtime(ui_, pool_, initial(), Shelf{Downloads{&gate_}});
  runtime.send(toA("start", 1));
  runtime.send(toB("start", 2));
  // The gate is closed, so no download can finish between the sends and the count.
  EXPECT_EQ(runtime.runningEffectCount(), 2u);
  runtime.send(toA("stop"));
  EXPECT_EQ(runtime.runningEffectCount(), 1u);

  gate_.open();
  // The finished event comes back through ui_, so that executor has to run before the state and
  // the count can change.
  EXPECT_TRUE(ui_.runUntil([&] { return runtime.runningEffectCount() == 0; }));
  EXPECT_EQ(*runtime.state().b->finished, std::vector<int>{2}) << "B's event came back through embed";
  EXPECT_TRUE(runtime.state().a.finished->empty());
}

TEST_F(CompositionTest, CancelInFlightAcrossAMergeAndCancelScope) {
  Runtime<Shelf> runtime(ui_, pool_, initial(), Shelf{Downloads{&gate_}});
  runtime.send(toA("startPair", 5));
  EXPECT_EQ(runtime.runningEffectCount(), 1u) << "the merge's second run cancelled its first";
  runtime.send(toB("start", 7));
  runtime.send(toB("start", 8));
  // The surviving download of 6 in A, plus 7 and 8 in B. A plain start does not cancel what is in
  // flight, so 8 joins 7 instead of replacing it.
  EXPECT_EQ(runtime.runningEffectCount(), 3u);
  runtime.send(Shelf::Event{0, {}, "stopB"});
  // Both of B's downloads share the scope and go together, which leaves only A's.
  EXPECT_EQ(runtime.runningEffectCount(), 1u);

  gate_.open();
  EXPECT_TRUE(ui_.runUntil([&] { return runtime.runningEffectCount() == 0; }));
  EXPECT_EQ(*runtime.state().a.finished, std::vector<int>{6});
  EXPECT_TRUE(runtime.state().b->finished->empty());
}

TEST(Loadable, KeepsTheErrorItself) {
  using L = Loadable<int>;
  EXPECT_TRUE(L::idle().isIdle());
  EXPECT_TRUE(L().isIdle());
  EXPECT_TRUE(L::loading().isLoading());
  EXPECT_TRUE(L::loaded(3).isLoaded());
  EXPECT_EQ(L::loaded(3).value(), 3);
  EXPECT_EQ(L::loaded(3).error(), std::nullopt);

  auto gone = std::make_exception_ptr(std::out_of_range("gone"));
  L failed = L::failed(gone);
  EXPECT_TRUE(failed.isFailed());
  EXPECT_EQ(failed.value(), std::nullopt);
  // An assertion, because the optional is dereferenced on the next line.
  ASSERT_TRUE(failed.error().has_value());
  EXPECT_THROW(std::rethrow_exception(*failed.error()), std::out_of_range) << "the exception keeps its type";

  // A second failure with the same text is another exception: the state changed.
  auto goneAgain = std::make_exception_ptr(std::out_of_range("gone"));
  struct Case {
    L a;
    L b;
    bool equal;
  };
  // The last two rows hold contents that could pass for empty, the value 0 and a null exception
  // pointer. They must still differ from idle: the kind of state counts as well as its content.
  const Case cases[] = {
      {L::idle(), L::idle(), true},           {L::idle(), L::loading(), false},
      {L::loading(), L::loading(), true},     {L::loaded(1), L::loaded(1), true},
      {L::loaded(1), L::loaded(2), false},    {L::failed(gone), L::failed(gone), true},
      {L::failed(gone), L::failed(goneAgain), false}, {L::loaded(0), L::idle(), false},
      {L::failed(nullptr), L::idle(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
}

// With an enum as error type, two failures made separately are equal if the reason is the same.
// With exception pointers they differ unless they share one exception.
TEST(Loadable, TakesAMachinesOwnErrorType) {
  enum class Why { missing, damaged };
  using L = Loadable<std::string, Why>;
  EXPECT_EQ(L::failed(Why::damaged).error(), Why::damaged);
  EXPECT_EQ(L::failed(Why::damaged), L::failed(Why::damaged));
  EXPECT_NE(L::failed(Why::damaged), L::failed(Why::missing));
  EXPECT_EQ(L::loaded("x").error(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::runtime
