// The session's object graph over the stand-in view model and coordinator: the worker count it
// hands the service, that sessions share nothing, the library change hook, the snapshot relay,
// teardown and the shutdown wait.
#include "session/reader_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session_fixtures.h"

namespace tarnwick::session {
namespace {

using library::IndexType;
using testing::FakeIndexSides;
using testing::makeDictionary;
using testing::SessionHarness;

// Two distinct ids, so a library that holds only kB no longer holds kA. Both texts have to be
// well-formed, because the parse results are dereferenced while the globals are set up, before the
// tests run.
const dict::Uuid kA = *dict::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const dict::Uuid kB = *dict::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");

// The service gets the count as the one conversion gives it: rounded half away from zero, kept
// within 1…3; nothing stored, NaN and a text holding a numeral give 1.
TEST(ReaderSession, HandsTheServiceTheWorkerCountFromTheHostSettings) {
  struct Case {
    const char* name;
    // Without a value the key is removed from the host settings, which differs from storing
    // something that cannot be converted.
    std::optional<settings::Value> stored;
    int expected;
  };
  // Several results are reached by two routes. 2.5 gets to 3 by rounding and 7 by the upper bound;
  // 0 gets to 1 by the lower bound, the last two rows by the fallback.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, 1},
      {"2.5 rounds up", settings::Value(2.5), 3},
      {"2.4 rounds down", settings::Value(2.4), 2},
      {"7 is kept to 3", settings::Value(7), 3},
      {"0 is kept to 1", settings::Value(0), 1},
      {"NaN", settings::Value(std::numeric_limits<double>::quiet_NaN()), 1},
      {"a text holding a numeral", settings::Value("2"), 1},
  };
  for (const auto& c : cases) {
    // A harness per case gives each row its own temporary settings, and the value is stored before
    // the session is made.
    SessionHarness h;
    if (c.stored) {
      h.host.defaults->set("indexingWorkers", *c.stored);
    } else {
      h.host.defaults->remove("indexingWorkers");
    }
    auto session = ReaderSession::make(h.host, h.services());
    h.ui.runUntilIdle();
    EXPECT_EQ(session->workerCount(), c.expected) << c.name;
    // The session's own count and the service's limit are read separately, so a count that was
    // converted but not passed on shows up here.
    EXPECT_EQ(session->indexing()->maxWorkers(), c.expected) << c.name;
    // Stop, let go, then run the executor: an indexing service's deletion can be posted there, and
    // its thread is joined only once that deletion runs.
    session->teardown();
    session.reset();
    h.ui.runUntilIdle();
  }
}

// Both sessions are alive at once, so differing addresses prove differing objects. The harness is
// declared first and hence destroyed last, when its destructor can wait for the sessions to go.
TEST(ReaderSession, TwoSessionsBuiltOneAfterTheOtherShareNoMembers) {
  SessionHarness h;
  auto first = ReaderSession::make(h.host, h.services());
  auto second = ReaderSession::make(h.host, h.services());
  EXPECT_NE(first->manager(), second->manager());
  EXPECT_NE(first->index(), second->index());
  EXPECT_NE(first->indexing(), second->indexing());
  EXPECT_NE(first->indexingPolicy(), second->indexingPolicy());
  EXPECT_NE(first->vm(), second->vm());
  EXPECT_NE(first->indexingStatus(), second->indexingStatus());
  // The fake index side makes one coordinator per factory call and appends it, so the vector's
  // order is the order in which the sessions were made.
  ASSERT_EQ(h.sides.coordinators.size(), 2u);
  EXPECT_EQ(first->index(), h.sides.coordinators[0]);
  EXPECT_EQ(second->index(), h.sides.coordinators[1]);
  // Each view model was built over its own session's manager.
  EXPECT_EQ(h.models.model(0)->manager(), first->manager());
  EXPECT_EQ(h.models.model(1)->manager(), second->manager());
  // Tearing one down leaves the other working.
  first->teardown();
  h.ui.runUntilIdle();
  EXPECT_TRUE(first->manager()->isClosed());
  EXPECT_FALSE(second->manager()->isClosed());
  EXPECT_TRUE(second->isRelaying());
  second->teardown();
}

// Takes the hook the session set on its manager and calls it by hand, with the fake coordinator's
// library standing for what changed.
TEST(ReaderSession, ALibraryChangeReachesTheViewModelThePolicyAndTheService) {
  SessionHarness h;
  auto session = ReaderSession::make(h.host, h.services());
  auto coordinator = h.sides.coordinators.at(0);
  coordinator->library = {makeDictionary(kA, "A")};
  auto hook = session->manager()->onChange();
  ASSERT_TRUE(hook);

  hook();
  // Nothing is pumped between the hook and these two checks, so the hook has to reach the view
  // model and the policy before it returns.
  EXPECT_EQ(h.models.model(0)->libraryChanges, 1);
  EXPECT_TRUE(session->indexingPolicy()->reconciled().contains(kA));

  // The service's refresh cancels the unit of a dictionary that left the library.
  session->indexing()->enqueue(kA, IndexType::fuzzy);
  // The build has to be under way before kA leaves the library, so that there is a unit for the
  // refresh to cancel.
  ASSERT_TRUE(h.pump([&] { return coordinator->buildCount() == 1; }));
  coordinator->library = {makeDictionary(kB, "B")};
  hook();
  // The service drops the unit in its own time, unlike the two direct calls above, so this is
  // waited for.
  ASSERT_TRUE(h.pump([&] { return !session->indexing()->isQueued(kA, IndexType::fuzzy); }));
  EXPECT_TRUE(session->indexingPolicy()->reconciled().contains(kB));
  session->teardown();
}

TEST(ReaderSession, ALibraryChangeAfterTheViewModelIsGoneStillReachesThePolicyAndTheService) {
  SessionHarness h;
  auto session = ReaderSession::make(h.host, h.services());
  auto coordinator = h.sides.coordinators.at(0);
  coordinator->library = {makeDictionary(kA, "A")};
  session->indexing()->enqueue(kA, IndexType::fuzzy);
  ASSERT_TRUE(h.pump([&] { return coordinator->buildCount() == 1; }));

  // Keep everything but the view model, then let the session go.
  auto manager = session->manager();
  auto policy = session->indexingPolicy();
  auto service = session->indexing();
  // The session goes without a teardown call here, so the manager stays open and keeps its hook.
  // That hook must not own the view model, or the null check below would fail.
  session.reset();
  h.ui.runUntilIdle();
  ASSERT_EQ(h.models.model(0), nullptr) << "the view model went with its session";

  coordinator->library = {makeDictionary(kB, "B")};
  auto hook = manager->onChange();
  ASSERT_TRUE(hook);
  hook();
  EXPECT_TRUE(policy->reconciled().contains(kB));
  ASSERT_TRUE(h.pump([&] { return !service->isQueued(kA, IndexType::fuzzy); }));
  // The service has outlived its session, so the test itself cancels it and waits for the stop
  // before the locals are released.
  service->cancel();
  ASSERT_TRUE(h.pump([&] { return service->isStopped(); }));
}

// Follows one build through the relay: queued, a quarter done, finished. The status is fed from
// the service's snapshots, and the test reads only the status.
TEST(ReaderSession, TheRelayHandsEverySnapshotToTheStatusUntilTeardown) {
  SessionHarness h;
  auto session = ReaderSession::make(h.host, h.services());
  auto coordinator = h.sides.coordinators.at(0);
  coordinator->library = {makeDictionary(kA, "A")};
  std::vector<bool> indexingSeen;
  // Records for each snapshot whether kA has a job, which should turn true while the build runs
  // and end at false.
  session->indexingStatus()->observe(
      [&](const reader::IndexingStatus::Snapshot& next) { indexingSeen.push_back(next.jobs.contains(kA)); });

  session->indexing()->enqueue(kA, IndexType::fuzzy);
  ASSERT_TRUE(h.pump([&] { return coordinator->buildCount() == 1; }));
  // A started build does not prove that its snapshot has arrived, so the status gets a wait of its
  // own.
  ASSERT_TRUE(h.pump([&] { return session->indexingStatus()->isIndexing(kA); }));
  coordinator->build(0)->progress(1, 4);
  // One step of four is 0.25, which a double holds exactly, so comparing with == is reliable.
  ASSERT_TRUE(h.pump([&] { return session->indexingStatus()->fraction(kA) == 0.25; }));
  coordinator->build(0)->succeed();
  ASSERT_TRUE(h.pump([&] { return !session->indexingStatus()->isIndexing(kA); }));
  // Only one true somewhere and a final false are required; how many snapshots come between is
  // left open.
  EXPECT_TRUE(std::find(indexingSeen.begin(), indexingSeen.end(), true) != indexingSeen.end());
  EXPECT_EQ(indexingSeen.back(), false);

  session->teardown();
  EXPECT_FALSE(session->isRelaying());
  // Counted after teardown, so snapshots that teardown itself let through do not disturb the
  // comparison.
  const std::size_t seen = indexingSeen.size();
  session->indexing()->enqueue(kA, IndexType::fuzzy);  // the closing queue publishes no more to the status
  h.ui.runUntilIdle();
  EXPECT_EQ(indexingSeen.size(), seen);
}

TEST(ReaderSession, TeardownStopsTheWorkAndTheShutdownWaitFollowsServiceThenIndexSide) {
  SessionHarness h;
  // Held closes are stored instead of answered, which lets the test stop the shutdown between its
  // two stages. The fake reads this setting when the close is requested.
  h.sides.close = FakeIndexSides::Close::held;
  auto session = ReaderSession::make(h.host, h.services());
  auto coordinator = h.sides.coordinators.at(0);
  coordinator->library = {makeDictionary(kA, "A")};
  session->indexing()->enqueue(kA, IndexType::fuzzy);
  ASSERT_TRUE(h.pump([&] { return coordinator->buildCount() == 1; }));

  session->teardown();
  session->teardown();  // a second call does nothing
  EXPECT_TRUE(h.models.model(0)->closed);
  EXPECT_TRUE(session->manager()->isClosed());
  EXPECT_FALSE(session->isRelaying());

  bool done = false;
  session->awaitShutdown([&] { done = true; });
  // The request count rises only when the shutdown wait asks the index side to close, so reaching
  // 1 marks the start of the second stage.
  ASSERT_TRUE(h.pump([&] { return h.sides.closeRequests == 1; }));
  EXPECT_TRUE(session->indexing()->isStopped()) << "the index side is asked only after the service stopped";
  EXPECT_TRUE(coordinator->build(0)->ended.load());
  EXPECT_EQ(session->shutdownStage(), ReaderSession::ShutdownStage::waitingForIndexCoordinator);
  EXPECT_FALSE(done);
  // Runs the stored callback. The wait must finish inside this call, as done is checked without
  // pumping again.
  h.sides.heldCloses.at(0)();
  EXPECT_TRUE(done);
  EXPECT_EQ(session->shutdownStage(), ReaderSession::ShutdownStage::stopped);
}

}  // namespace
}  // namespace tarnwick::session
