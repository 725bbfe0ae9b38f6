/*
 * Covers effects as plain descriptions of work, and the bag that performs them. Merging, naming,
 * mapping and scoping only build a new description, which the tests inspect through operation(); a
 * body runs once EffectBag performs the effect and passes the body to the launcher it was given.
 * InlineHarness launches on the calling thread, which fixes the order of events. EffectBagTest
 * launches pool tasks that wait at a gate, so the registered tasks can be counted, cancelled and
 * retired while they are still there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/effect.h"
#include "runtime/effect_bag.h"
#include "runtime/effect_id.h"
#include "runtime/task_pool.h"
#include "test_machines.h"

namespace tarnwick::runtime {
namespace {

using testing::Gate;

// Two enums with the same names and numeric values, so fetch of one and fetch of the other can be
// told apart by their type alone.
enum class Job { fetch, scan };
enum class Other { fetch, scan };

EffectID scopedId(EffectID scope, EffectID inner) { return EffectID(ScopedEffectID{std::move(scope), std::move(inner)}); }

TEST(EffectID, EqualityFollowsTheWrappedValueAndItsType) {
  struct Case {
    EffectID a;
    EffectID b;
    bool equal;
  };
  // The numbers 1 and 1L are equal, but int and long make different identifiers. A literal and a
  // std::string with the same text make the same one.
  const Case cases[] = {
      {EffectID(1), EffectID(1), true},
      {EffectID(1), EffectID("1"), false},
      {EffectID(1), EffectID(1L), false},
      {EffectID("x"), EffectID(std::string("x")), true},
      {EffectID(Job::fetch), EffectID(Job::fetch), true},
      {EffectID(Job::fetch), EffectID(Job::scan), false},
      {EffectID(Job::fetch), EffectID(Other::fetch), false},
      {scopedId(EffectID("A"), EffectID(1)), scopedId(EffectID("A"), EffectID(1)), true},
      {scopedId(EffectID("A"), EffectID(1)), scopedId(EffectID("B"), EffectID(1)), false},
      {scopedId(EffectID("A"), EffectID(1)), EffectID(1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    // Equal identifiers must have equal hashes to work as keys of a hash table. Unequal ones may
    // share a hash, so nothing is asked of them.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
}

TEST(EffectID, BelongsToEveryScopeOfItsChain) {
  EffectID x("X");
  // Reads as A/(B/X): A and B are scopes around it, while X is the innermost identifier and
  // encloses nothing.
  EffectID nested = scopedId(EffectID("A"), scopedId(EffectID("B"), x));
  EXPECT_TRUE(nested.belongsTo(EffectID("A")));
  EXPECT_TRUE(nested.belongsTo(EffectID("B")));
  EXPECT_FALSE(nested.belongsTo(x));
  EXPECT_FALSE(x.belongsTo(x)) << "a plain identifier belongs to no scope";
}

// Runs each body at once on the calling thread and records what the bodies report.
struct InlineHarness {
  std::vector<std::string> events;
  // One entry for each launched body, in launch order; empty for a run without an identifier.
  std::vector<std::optional<EffectID>> launchedIds;
  EffectBag<std::string> bag;

  void perform(const Effect<std::string>& effect) {
    bag.perform(
        effect, [this](std::string event, std::stop_token) { events.push_back(std::move(event)); },
        [this](const std::optional<EffectID>& id, const Uuid&, EffectBag<std::string>::TaskBody body) {
          launchedIds.push_back(id);
          // The body ends before the bag goes on to the next effect, so events shows the order in
          // which the bag walks a merge. An empty handle is enough as a result, since no task is
          // left to cancel or join.
          body(std::stop_token{});
          return TaskHandle{};
        });
  }
};

// A send is itself a Run whose body reports the word, so it goes through the launcher and can be
// given an identifier like any other run.
Effect<std::string> say(std::string word) { return Effect<std::string>::send(std::move(word)); }

TEST(Effect, MergesArePerformedDepthFirstInListOrder) {
  using E = Effect<std::string>;
  InlineHarness harness;
  harness.perform(E::merge());
  EXPECT_TRUE(harness.launchedIds.empty());
  // The nested merges are finished where they stand: 3 comes before 4, and both before 5. The none
  // in between launches nothing.
  harness.perform(E::merge(say("1"), E::merge(say("2"), E::merge(say("3")), say("4")), E::none(), say("5")));
  EXPECT_EQ(harness.events, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(Effect, CancellableGivesEveryRunTheIdentifierAndLeavesOthersAlone) {
  using E = Effect<std::string>;
  InlineHarness harness;
  // One run already has an identifier and the other sits a merge deeper without one. Both must end
  // up under 7.
  harness.perform(E::merge(say("a").cancellable("old", false), E::merge(say("b"))).cancellable(7, false));
  ASSERT_EQ(harness.launchedIds.size(), 2u);
  EXPECT_EQ(harness.launchedIds[0], EffectID(7)) << "an earlier identifier is replaced";
  EXPECT_EQ(harness.launchedIds[1], EffectID(7));

  // Only runs take the new identifier. A cancel names the tasks it is aimed at, and renaming it to
  // 7 would turn it against different ones.
  auto cancel = E::cancel("x").cancellable(7, true);
  ASSERT_TRUE(std::holds_alternative<E::Cancel>(cancel.operation()));
  EXPECT_EQ(std::get<E::Cancel>(cancel.operation()).id, EffectID("x"));
  EXPECT_TRUE(std::holds_alternative<E::None>(E::none().cancellable(7, true).operation()));
  auto scope = E::cancelScope(EffectID("s")).cancellable(7, true);
  EXPECT_EQ(std::get<E::CancelScope>(scope.operation()).scope, EffectID("s"));
}

TEST(Effect, MapTransformsReportedEventsAndKeepsIdentifiers) {
  using E = Effect<std::string>;
  auto length = [](const std::string& s) { return static_cast<int>(s.size()); };
  auto mapped = E::merge(say("four").cancellable("x", true), E::cancel("x"), E::cancelScope(EffectID("s")),
                         E::none())
                    .map(length);
  static_assert(std::is_same_v<decltype(mapped), Effect<int>>);
  // map keeps the shape of the merge: four children go in and four come out in the same places,
  // None included.
  const auto& children = std::get<Effect<int>::Merge>(mapped.operation()).effects;
  ASSERT_EQ(children.size(), 4u);
  const auto& run = std::get<Effect<int>::Run>(children[0].operation());
  EXPECT_EQ(run.id, EffectID("x"));
  EXPECT_TRUE(run.cancelInFlight);
  EXPECT_EQ(std::get<Effect<int>::Cancel>(children[1].operation()).id, EffectID("x"));
  EXPECT_EQ(std::get<Effect<int>::CancelScope>(children[2].operation()).scope, EffectID("s"));
  EXPECT_TRUE(std::holds_alternative<Effect<int>::None>(children[3].operation()));

  std::vector<int> events;
  EffectBag<int> bag;
  // Performing the mapped effect shows the function applied to a reported event: four arrives as
  // its length, 4. The cancel of x in the same merge comes too late to matter, because the body
  // has already run inline.
  bag.perform(
      mapped, [&](int event, std::stop_token) { events.push_back(event); },
      [](const std::optional<EffectID>&, const Uuid&, EffectBag<int>::TaskBody body) {
        body(std::stop_token{});
        return TaskHandle{};
      });
  EXPECT_EQ(events, std::vector<int>{4});
}

TEST(Effect, ScopedFencesRunsAndCancelsIntoTheScope) {
  using E = Effect<std::string>;
  EffectID scope("A");
  auto scoped = E::merge(say("x").cancellable("x", false), say("anonymous"), E::cancel("x"),
                         E::cancelScope(EffectID("B")))
                    .scoped(scope);
  const auto& children = std::get<E::Merge>(scoped.operation()).effects;
  EXPECT_EQ(std::get<E::Run>(children[0].operation()).id, scopedId(scope, EffectID("x")));
  // A run without an identifier gets one inside the scope. Without it, cancelling the scope could
  // not find the run.
  const auto& anonymous = std::get<E::Run>(children[1].operation()).id;
  ASSERT_TRUE(anonymous.has_value()) << "every scoped run carries an identifier";
  EXPECT_TRUE(anonymous->belongsTo(scope));
  EXPECT_NE(std::get<E::Run>(say("y").scoped(scope).operation()).id, anonymous) << "fresh for each call";
  EXPECT_EQ(std::get<E::Cancel>(children[2].operation()).id, scopedId(scope, EffectID("x")));
  // A CancelScope passes through unchanged and still names B, not B inside A.
  EXPECT_EQ(std::get<E::CancelScope>(children[3].operation()).scope, EffectID("B"));
}

// The registry with real tasks: bodies wait at a gate until opened or cancelled.
class EffectBagTest : public ::testing::Test {
 protected:
  using E = Effect<std::string>;

  E waiter(std::string name) {
    return E::run([this, name](const Send<std::string>&, std::stop_token stop) {
      // True if the gate opened, false if the task was stopped first; this picks the list that
      // gets the name. The mutex is taken only after the wait, so a waiting body does not block
      // the others.
      bool opened = gate_.wait(stop);
      std::lock_guard lock(mutex_);
      (opened ? finished_ : cancelled_).push_back(name);
    });
  }

  void perform(const E& effect) {
    bag_.perform(
        effect, [](std::string, std::stop_token) {},
        [this](const std::optional<EffectID>& id, const Uuid& token, EffectBag<std::string>::TaskBody body) {
          auto handle = pool_.submit(TaskPriority::userInitiated, std::move(body));
          // The bag lets go of a cancelled task, so the test keeps its own handle to ask about it
          // and join it later.
          launched_.push_back({id, token, handle});
          return handle;
        });
  }

  // Opens the gate, waits for every task and retires them as a runtime would.
  void finishAll() {
    gate_.open();
    for (auto& task : launched_) {
      task.handle.join();
      // Also called for tasks that were cancelled or retired before, where it must change nothing.
      bag_.retire(task.id, task.token);
    }
  }

  std::vector<std::string> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  struct Launched {
    std::optional<EffectID> id;
    // Tells apart tasks that share an identifier, so retiring an old one does not remove a newer
    // one.
    Uuid token;
    TaskHandle handle;
  };
  Gate gate_;
  // The bodies use members declared below, which are destroyed before the pool, so a test must
  // have joined its tasks by the time it ends; finishAll does that.
  TaskPool pool_{4};
  EffectBag<std::string> bag_;
  std::vector<Launched> launched_;
  std::mutex mutex_;
  std::vector<std::string> finished_;
  std::vector<std::string> cancelled_;
};

TEST_F(EffectBagTest, CancelInFlightReplacesEveryTaskUnderTheIdentifier) {
  perform(waiter("1").cancellable("x", false));
  perform(waiter("2").cancellable("x", false));
  // Without cancelInFlight a second task under x joins the first instead of replacing it.
  EXPECT_EQ(bag_.count(), 2u);
  perform(waiter("3").cancellable("x", true));
  EXPECT_EQ(bag_.count(), 1u);
  EXPECT_TRUE(launched_[0].handle.isCancelled());
  EXPECT_TRUE(launched_[1].handle.isCancelled());
  EXPECT_FALSE(launched_[2].handle.isCancelled());

  // A merge under one identifier with cancelInFlight keeps only its last run.
  perform(E::merge(waiter("4"), waiter("5")).cancellable("y", true));
  // Task 3 under x and task 5 under y. The other identifier is not affected by what happens under
  // y.
  EXPECT_EQ(bag_.count(), 2u);
  EXPECT_TRUE(launched_[3].handle.isCancelled());
  EXPECT_FALSE(launched_[4].handle.isCancelled());

  // Retiring the cancelled ones later leaves the newer tasks registered.
  for (int i : {0, 1, 3}) bag_.retire(launched_[i].id, launched_[i].token);
  EXPECT_EQ(bag_.count(), 2u);
  finishAll();
  EXPECT_TRUE(bag_.isEmpty());
}

TEST_F(EffectBagTest, CancelScopeReachesOnlyMembersOfTheScope) {
  EffectID a("A");
  perform(waiter("A/x").cancellable(ScopedEffectID{a, EffectID("x")}, false));
  // A is the inner scope here, B/(A/y), so cancelling A must reach this task too.
  perform(waiter("B/A/y").cancellable(ScopedEffectID{EffectID("B"), scopedId(a, EffectID("y"))}, false));
  perform(waiter("B/z").cancellable(ScopedEffectID{EffectID("B"), EffectID("z")}, false));
  // A is the task's own identifier here and not a scope around it, so cancelScope must leave it
  // running.
  perform(waiter("plain A").cancellable("A", false));
  perform(waiter("anonymous"));
  perform(E::cancelScope(EffectID("nobody")));
  perform(E::cancel("nobody"));
  // Cancelling names that nobody uses changes nothing. The pool has four workers for five tasks,
  // so one may still be queued; it counts all the same, because tasks are registered when
  // launched.
  EXPECT_EQ(bag_.count(), 5u);

  perform(E::cancelScope(a));
  // Of the five, A/x and B/(A/y) are gone.
  EXPECT_EQ(bag_.count(), 3u);
  std::vector<bool> wasCancelled;
  for (auto& task : launched_) wasCancelled.push_back(task.handle.isCancelled());
  EXPECT_EQ(wasCancelled, (std::vector<bool>{true, true, false, false, false}));

  bag_.cancelAll();
  EXPECT_TRUE(bag_.isEmpty());
  EXPECT_EQ(bag_.count(), 0u);
  for (auto& task : launched_) task.handle.join();  // every body sees its cancellation
  // Two were stopped through the scope and three by cancelAll. The gate is still closed, so none
  // could have finished.
  EXPECT_EQ(cancelled().size(), 5u);
  finishAll();
}

}  // namespace
}  // namespace tarnwick::runtime
