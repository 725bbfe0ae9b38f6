// The indexing service on the manual executor, over a coordinator whose builds the test drives.
// The queue's workers wait for their builds on the service's own threads, so the test pumps the
// executor until what it waits for has happened.
#include "indexing/indexing_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_coordinator.h"
#include "runtime/manual_executor.h"
#include "runtime/runtime_diagnostics.h"
#include "wait_limit.h"

using namespace std::chrono_literals;

namespace tarnwick::indexing {
namespace {

using library::DictionaryOperationEvent;
using library::IndexType;
using Stage = DictionaryOperationEvent::Stage;
using Snapshot = IndexingService::Snapshot;
using testing::FakeCoordinator;
using testing::makeDictionary;

// Each parse result is dereferenced unchecked, so these literals must stay valid UUIDs. The
// repeated first letter matches the name the dictionary gets in SetUp, which makes an id in a
// failure message easy to place.
const dict::Uuid kA = *dict::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const dict::Uuid kB = *dict::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const dict::Uuid kC = *dict::Uuid::parse("cccccccc-0000-4000-8000-000000000003");
const dict::Uuid kD = *dict::Uuid::parse("dddddddd-0000-4000-8000-000000000004");

// The event's index type is dereferenced, so this serves only events that carry one. A body build
// that begins reads "Body started", the form the tests compare against.
std::string describe(const DictionaryOperationEvent& event) {
  return std::string(library::rawValue(*event.indexType())) + " " + std::string(library::rawValue(event.stage()));
}

// Gives each test a service over a library of A to D. Work handed to the executor runs only while
// the test pumps it, through until() or runUntilIdle(), so a check made right after a service call
// sees just what that call did by itself.
class IndexingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setHandler hands back the handler it replaces, which TearDown puts back. This one captures
    // the fixture, so it must not stay installed after the fixture is gone.
    previousDrops_ = runtime::RuntimeDiagnostics::setHandler([this](const std::string& message) {
      drops.push_back(message);
    });
    coordinator = std::make_shared<FakeCoordinator>();
    coordinator->library = {makeDictionary(kA, "A"), makeDictionary(kB, "B"), makeDictionary(kC, "C"),
                            makeDictionary(kD, "D")};
    service = std::make_unique<IndexingService>(ui, coordinator);
    service->onDiagnostic = [this](const DictionaryOperationEvent& event) {
      EXPECT_TRUE(ui.isCurrent()) << "events are reported on the UI executor";
      events.push_back(describe(event));
    };
    // Taken before the test body does anything, so that snapshots from its first change on can be
    // read from this channel.
    updates = service->updates();
  }
  // The service goes first, while the executor, the event list and the drop handler it may still
  // reach are alive. For a test that has already reset it, this reset does nothing.
  void TearDown() override {
    service.reset();
    runtime::RuntimeDiagnostics::setHandler(previousDrops_);
  }

  // Returns void because ASSERT_TRUE needs that. A timeout records a fatal failure and ends this
  // helper, not the test that called it.
  void until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(ui.runUntil(done, tarnwick::testing::kWaitLimit)) << "timed out waiting for: " << what;
  }
  // The count is cumulative: builds that have ended still count, as the numbering of build(i)
  // shows. After untilBuilds(2), build(0) and build(1) can both be used.
  void untilBuilds(std::size_t count) {
    until([&] { return coordinator->buildCount() >= count; }, "builds to start");
  }
  // The snapshots published so far.
  std::vector<Snapshot> published() {
    // Receiving takes the snapshots out of the channel, so a second call returns only what came
    // after the first. Some tests call this just to throw away what setup published.
    std::vector<Snapshot> all;
    while (auto snapshot = updates->tryReceive()) all.push_back(std::move(*snapshot));
    return all;
  }
  // Their status lines with repeats of one line in a row dropped ("-" for no line).
  static std::vector<std::string> lines(const std::vector<Snapshot>& snapshots) {
    // Only neighbours are merged: none, "1 to index", "1 to index", "Indexing 1" gives "-", "1 to
    // index", "Indexing 1", while a line that returns after a different one is listed again.
    std::vector<std::string> result;
    for (const auto& snapshot : snapshots) {
      std::string line = snapshot.summary.value_or("-");
      if (result.empty() || result.back() != line) result.push_back(line);
    }
    return result;
  }

  // Declared before the service and so destroyed after it, since members are destroyed in reverse
  // order and the service works on this executor.
  runtime::ManualExecutor ui;
  std::shared_ptr<FakeCoordinator> coordinator;
  std::unique_ptr<IndexingService> service;
  // Optional because there is no channel until a service exists. A test that replaces the service
  // has to take its channel anew.
  std::optional<runtime::Channel<Snapshot>> updates;
  std::vector<std::string> events;
  std::vector<std::string> drops;

 private:
  runtime::RuntimeDiagnostics::Handler previousDrops_;
};

// Reading the state must not publish anything, so the channel is still empty after all the getters
// have been called.
TEST_F(IndexingServiceTest, ANewServiceIsEmptyAndPublishesOnlyWhenAsked) {
  EXPECT_EQ(service->maxWorkers(), 1);
  EXPECT_FALSE(service->isPaused());
  EXPECT_TRUE(service->jobs().empty());
  EXPECT_FALSE(service->summary());
  EXPECT_FALSE(service->isQueued(kA, IndexType::body));
  EXPECT_TRUE(published().empty());
  // The executor is not pumped between this call and the read, so refresh() itself has to put the
  // snapshot into the channel, and exactly one, even though nothing changed.
  service->refresh();
  auto snapshots = published();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(snapshots[0].active.empty() && snapshots[0].queued.empty() && snapshots[0].jobs.empty());
  EXPECT_FALSE(snapshots[0].summary);
}

// A window that adds many dictionaries at once queues a unit for each: the changes of that burst
// become one snapshot when coalesced (each copies the library), and each its own otherwise.
TEST_F(IndexingServiceTest, ABurstOfChangesIsOneSnapshotWhenCoalesced) {
  for (const bool coalesced : {false, true}) {
    SCOPED_TRACE(coalesced ? "coalesced" : "one per change");
    coordinator->library.clear();
    std::vector<dict::Uuid> ids;
    for (int i = 0; i < 200; ++i) {
      // The number is padded with zeros to twelve digits, so that 7 ends the id in 000000000007
      // and each of the 200 ids is well-formed and distinct.
      ids.push_back(*dict::Uuid::parse(fmt::format("eeeeeeee-0000-4000-8000-{:012}", i)));
      coordinator->library.push_back(makeDictionary(ids.back(), fmt::format("D{}", i)));
    }
    // A fresh service for each round, so that the mode is set before its first change. The
    // fixture's channel belongs to the service replaced here and is therefore fetched again below.
    service = std::make_unique<IndexingService>(ui, coordinator);
    service->setCoalescedUpdates(coalesced);
    updates = service->updates();
    // With the queue paused no worker starts, so the enqueues are the only changes to count. The
    // pause itself may publish, which is why the executor is run and the channel emptied before
    // the burst.
    service->pause();
    ui.runUntilIdle();
    published();
    // The whole burst happens without pumping in between. When coalesced, the 200 changes are
    // still waiting for one publication as the executor runs next; otherwise 200 snapshots are
    // expected.
    for (const auto& id : ids) service->enqueue(id, IndexType::fuzzy);
    ui.runUntilIdle();
    const auto snapshots = published();
    ASSERT_FALSE(snapshots.empty());
    // In both modes the last snapshot must show the full queue: merging may drop the steps in
    // between but never the final state.
    EXPECT_EQ(snapshots.back().queued.size(), ids.size());
    EXPECT_TRUE(snapshots.back().isPaused);
    if (coalesced) {
      EXPECT_EQ(snapshots.size(), 1u);
    } else {
      EXPECT_EQ(snapshots.size(), ids.size());
    }
  }
}

TEST_F(IndexingServiceTest, StatusLinesFollowTheQueueInOrder) {
  service->enqueue(kA, IndexType::body);
  untilBuilds(1);
  // The service has one worker by default and A holds it, so B can only wait.
  service->enqueue(kB, IndexType::body);
  coordinator->build(0)->progress(1, 4);
  // Success is sent only after the progress has arrived, so that a snapshot with A at 1 of 4 is
  // certain to exist for the search below. 0.25 is exact in binary, which makes the comparison
  // with == sound.
  until([&] { return service->fraction(kA) == 0.25; }, "progress of A");
  coordinator->build(0)->succeed();
  untilBuilds(2);
  coordinator->build(1)->succeed();
  until([&] { return !service->isQueued(kB, IndexType::body); }, "B to finish");

  const auto snapshots = published();
  // "1 to index" comes twice: first for A before its worker starts, then for B in the gap between
  // A's end and B's start. The line with "(1 queued)" is the time when A runs and B waits.
  EXPECT_EQ(lines(snapshots), (std::vector<std::string>{"-", "1 to index", "Indexing 1", "Indexing 1 (1 queued)",
                                                         "1 to index", "Indexing 1", "-"}));
  // The snapshot with A's progress lists A as active and B as queued.
  auto withProgress = std::find_if(snapshots.begin(), snapshots.end(), [](const Snapshot& s) {
    return s.jobs.contains(kA) && s.jobs.at(kA).fraction == 0.25;
  });
  // Fatal on purpose, as the iterator is dereferenced right after.
  ASSERT_NE(withProgress, snapshots.end());
  ASSERT_EQ(withProgress->active.size(), 1u);
  EXPECT_EQ(withProgress->active[0].id(), kA);
  ASSERT_EQ(withProgress->queued.size(), 1u);
  EXPECT_EQ(withProgress->queued[0].id(), kB);
  EXPECT_EQ(withProgress->jobs.at(kA).label, "Body");
  EXPECT_EQ(events, (std::vector<std::string>{"Body started", "Body completed", "Body started", "Body completed"}));
}

TEST_F(IndexingServiceTest, NeverMoreActiveBuildsThanWorkersAndBodiesFirst) {
  // Everything is queued while paused, so that the limit and the priority decide what starts.
  service->pause();
  // Four dictionaries with three types make 12 units. Full text goes in first for each of them, so
  // an order by arrival would differ from the one expected at the end.
  for (const auto& id : {kA, kB, kC, kD}) {
    service->enqueue(id, IndexType::fullText);
    service->enqueue(id, IndexType::body);
    service->enqueue(id, IndexType::fuzzy);
  }
  service->setMaxWorkers(2);
  service->resume();
  // The counter is also the index of the build to release, as builds are numbered in the order
  // they started.
  for (std::size_t released = 0; released < 12; ++released) {
    // Two builds run whenever two units can run; the oldest is released.
    const int expected = static_cast<int>(std::min<std::size_t>(2, 12 - released));
    until([&] { return coordinator->running() == expected && coordinator->buildCount() >= released + 1; },
          "the builds that can run");
    // Runs what is still waiting on the executor before counting again, so that a start beyond the
    // limit has a chance to show.
    ui.runUntilIdle();
    EXPECT_EQ(coordinator->running(), expected);
    coordinator->build(released)->progress(3, 3);
    coordinator->build(released)->succeed();
  }
  until([&] { return service->queueState().pool.pending.empty(); }, "the queue to empty");
  EXPECT_EQ(coordinator->mostRunning(), 2);
  const auto units = coordinator->builtUnits();
  ASSERT_EQ(units.size(), 12u);
  // Builds 0 to 3 must be bodies, 4 to 7 fuzzy and 8 to 11 full text. Only types are compared,
  // because the first two workers start together and may ask for their builds in either order.
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].type, i < 4 ? IndexType::body : (i < 8 ? IndexType::fuzzy : IndexType::fullText))
        << "build " << i;
  }
  EXPECT_TRUE(service->failed().empty());
}

TEST_F(IndexingServiceTest, ProgressBecomesAFractionOfTheTotal) {
  struct Case {
    std::int64_t processed;
    std::optional<std::int64_t> total;
    std::optional<double> fraction;
  };
  // A missing total and a total of zero both give no fraction, and 20 of 10 is capped at 1.0. Zero
  // of 7 is a real 0.0, not a missing value.
  const std::vector<Case> cases = {
      {5, 10, 0.5}, {3, std::nullopt, std::nullopt}, {4, 0, std::nullopt}, {20, 10, 1.0}, {10, 10, 1.0}, {0, 7, 0.0}};
  service->enqueue(kA, IndexType::fuzzy);
  untilBuilds(1);
  auto build = coordinator->build(0);
  for (const auto& c : cases) {
    // A marker value first, so that each case is seen as a change.
    build->progress(1, 3);
    // Neighbouring cases can share a result, such as 20 of 10 and 10 of 10. Going back to one
    // third, which no case yields, shows that the value read afterwards belongs to the new case.
    until([&] { return service->fraction(kA) == 1.0 / 3.0; }, "the marker");
    build->progress(c.processed, c.total);
    until([&] { return service->fraction(kA) != 1.0 / 3.0; }, "the case's progress");
    EXPECT_EQ(service->fraction(kA), c.fraction) << c.processed << " of " << c.total.value_or(-1);
    EXPECT_TRUE(service->isIndexing(kA));
    EXPECT_TRUE(service->isBuilding(kA, IndexType::fuzzy));
    EXPECT_FALSE(service->isBuilding(kA, IndexType::body));
  }
}

TEST_F(IndexingServiceTest, FailedAndCancelledBuildsEndAsTheStreamSays) {
  // A fails; B's first build is cancelled from inside and runs again, then succeeds.
  service->setMaxWorkers(1);
  service->enqueue(kA, IndexType::fuzzy);
  // With a single worker B's build cannot start until A's has ended, which fixes the build numbers
  // used below: 0 is A, 1 and 2 are B.
  service->enqueue(kB, IndexType::fullText);
  untilBuilds(1);
  coordinator->build(0)->fail();
  untilBuilds(2);
  EXPECT_EQ(service->failed(), (IndexingService::FailureMarks{{kA, {IndexType::fuzzy}}}));
  // A failed unit leaves the queue and is not tried again by itself, unlike the cancelled one that
  // follows.
  EXPECT_FALSE(service->isQueued(kA, IndexType::fuzzy));
  // The build ends as cancelled though nobody asked the service to stop it. The unit therefore
  // keeps its place in the queue and is built once more, as build 2.
  coordinator->build(1)->cancelFromInside();
  untilBuilds(3);
  EXPECT_EQ(coordinator->build(2)->unit, (IndexUnit{kB, IndexType::fullText}));
  coordinator->build(2)->succeed();
  until([&] { return !service->isQueued(kB, IndexType::fullText); }, "B to finish");
  EXPECT_EQ(events, (std::vector<std::string>{"Fuzzy started", "Fuzzy failed", "Full text started",
                                              "Full text cancelled", "Full text started", "Full text completed"}));
  const auto snapshots = published();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back().failed, (IndexingService::FailureMarks{{kA, {IndexType::fuzzy}}}));
  // The failure carries its reason (the build's error text), to the status as well.
  EXPECT_EQ(service->failureReason(kA, IndexType::fuzzy), "disk full");
  EXPECT_EQ(snapshots.back().failureReasons.at(kA).at(IndexType::fuzzy), "disk full");
  EXPECT_EQ(service->failureReason(kB, IndexType::fullText), std::nullopt);
  // Enqueueing A again clears its mark.
  service->enqueue(kA, IndexType::fuzzy);
  // Only the type is removed: A keeps an entry with an empty set, so failed() is not empty here
  // although no failure is marked.
  EXPECT_EQ(service->failed(), (IndexingService::FailureMarks{{kA, {}}}));
  EXPECT_EQ(service->failureReason(kA, IndexType::fuzzy), std::nullopt);
}

TEST_F(IndexingServiceTest, CancelAndStopTakeUnitsOutOfTheQueue) {
  service->enqueue(kA, IndexType::body);
  service->enqueue(kB, IndexType::body);
  untilBuilds(1);
  // B only waits: cancelling it drops it, nothing is built for it.
  service->cancel(kB, IndexType::body);
  EXPECT_FALSE(service->isQueued(kB, IndexType::body));
  // A unit that only waits, and one that neither waits nor runs: stop returns at once.
  service->enqueue(kD, IndexType::fuzzy);
  bool stoppedD = false;
  // The callback has to run inside the call, as nothing pumps the executor before the flag is
  // checked.
  service->stop(kD, IndexType::fuzzy, [&] { stoppedD = true; });
  EXPECT_TRUE(stoppedD);
  EXPECT_FALSE(service->isQueued(kD, IndexType::fuzzy));
  bool stoppedC = false;
  service->stop(kC, IndexType::body, [&] { stoppedC = true; });
  EXPECT_TRUE(stoppedC);

  bool stoppedA = false;
  // A is being built, so the stop takes two steps: the unit leaves the queue at once, while its
  // job remains, without a fraction, until the worker has ended and the callback runs.
  service->stop(kA, IndexType::body, [&] { stoppedA = true; });
  EXPECT_FALSE(stoppedA) << "A's worker still has to end";
  EXPECT_FALSE(service->isQueued(kA, IndexType::body));
  EXPECT_TRUE(service->isIndexing(kA));
  EXPECT_TRUE(service->isBuilding(kA, IndexType::body)) << "a stopping worker still builds its type";
  EXPECT_EQ(service->fraction(kA), std::nullopt);
  EXPECT_EQ(service->summary(), "Stopping 1 index build");
  until([&] { return stoppedA; }, "stop of A");
  EXPECT_TRUE(coordinator->build(0)->stoppedByConsumer);
  EXPECT_FALSE(service->isIndexing(kA));
  ui.runUntilIdle();
  EXPECT_EQ(coordinator->buildCount(), 1u);
  // B and D were dropped before any build began, so they leave no events, not even a cancelled
  // one.
  EXPECT_EQ(events, (std::vector<std::string>{"Body started", "Body cancelled"}));
}

TEST_F(IndexingServiceTest, PauseStopsRunningBuildsAndResumeRunsThemAgain) {
  service->setMaxWorkers(2);
  service->enqueue(kA, IndexType::body);
  service->enqueue(kB, IndexType::fuzzy);
  service->enqueue(kC, IndexType::body);
  untilBuilds(2);
  service->pause();
  EXPECT_EQ(service->summary(), "Stopping 2 index builds");
  until([&] { return service->jobs().empty(); }, "the stopped workers to end");
  EXPECT_TRUE(coordinator->build(0)->stoppedByConsumer);
  EXPECT_TRUE(coordinator->build(1)->stoppedByConsumer);
  // Only the first element spells out its type; the list's element type is deduced from it and the
  // other braces convert to it.
  for (const auto& [id, type] : {std::pair{kA, IndexType::body}, {kB, IndexType::fuzzy}, {kC, IndexType::body}}) {
    EXPECT_TRUE(service->isQueued(id, type)) << "paused units stay queued";
  }
  EXPECT_TRUE(service->isPaused());
  // The two stopped units count as waiting again, together with the one that had not finished
  // either: three in all.
  EXPECT_EQ(service->summary(), "Indexing paused (3)");
  ui.runUntilIdle();
  EXPECT_EQ(coordinator->buildCount(), 2u) << "nothing starts while paused";

  service->resume();
  // The two stopped builds still count, so four means that two new ones have begun.
  untilBuilds(4);
  // The two bodies start together; their workers ask for their builds in either order.
  const std::set<std::string> restarted = {coordinator->name(coordinator->build(2)->unit.dictionaryID),
                                           coordinator->name(coordinator->build(3)->unit.dictionaryID)};
  EXPECT_EQ(restarted, (std::set<std::string>{"A", "C"}));
  EXPECT_EQ(coordinator->build(2)->unit.type, IndexType::body);
  EXPECT_EQ(coordinator->build(3)->unit.type, IndexType::body);
  coordinator->build(2)->succeed();
  coordinator->build(3)->succeed();
  untilBuilds(5);
  // B was enqueued before C, yet its fuzzy index comes after both bodies: type goes before
  // arrival.
  EXPECT_EQ(coordinator->build(4)->unit, (IndexUnit{kB, IndexType::fuzzy}));
  coordinator->build(4)->succeed();
  until([&] { return service->queueState().pool.pending.empty(); }, "the queue to empty");
  EXPECT_TRUE(service->failed().empty());
  const auto all = lines(published());
  EXPECT_NE(std::find(all.begin(), all.end(), "Indexing paused (3)"), all.end());
}

TEST_F(IndexingServiceTest, RefreshDropsDictionariesThatLeftTheLibrary) {
  service->enqueue(kA, IndexType::body);
  service->enqueue(kA, IndexType::fuzzy);
  service->enqueue(kB, IndexType::body);
  untilBuilds(1);
  // Empties the channel, so that the snapshots read after the refresh come from the refresh.
  published();
  coordinator->library.erase(coordinator->library.begin());  // A leaves
  service->refresh();
  // Both of A's units are gone as soon as refresh() returns, the one being built as well as the
  // one waiting.
  EXPECT_FALSE(service->isQueued(kA, IndexType::body));
  EXPECT_FALSE(service->isQueued(kA, IndexType::fuzzy));
  auto snapshots = published();
  ASSERT_FALSE(snapshots.empty());
  const Snapshot& last = snapshots.back();
  // A's worker is still winding down: it has a job but is listed nowhere.
  EXPECT_TRUE(last.jobs.contains(kA));
  EXPECT_TRUE(last.active.empty());
  ASSERT_EQ(last.queued.size(), 1u);
  EXPECT_EQ(last.queued[0].id(), kB);
  // The only worker is still held by A's build, so B can start only after that one has been
  // stopped.
  untilBuilds(2);
  EXPECT_TRUE(coordinator->build(0)->stoppedByConsumer);
  EXPECT_EQ(coordinator->build(1)->unit, (IndexUnit{kB, IndexType::body}));
}

TEST_F(IndexingServiceTest, ShutdownStopsEveryBuildAndClosesOnce) {
  service->setMaxWorkers(3);
  service->enqueue(kA, IndexType::body);
  service->enqueue(kB, IndexType::body);
  service->enqueue(kC, IndexType::fuzzy);
  service->enqueue(kD, IndexType::fuzzy);
  untilBuilds(3);
  int stoppedCalls = 0;
  std::vector<std::string> eventsWhenStopped;
  // Waiting for the stop also starts it, so the cancel() below is already the second request. The
  // events are copied inside the callback, to compare later with the full list and show that none
  // came after it.
  service->awaitStopped([&] {
    ++stoppedCalls;
    eventsWhenStopped = events;
  });
  service->cancel();
  EXPECT_EQ(stoppedCalls, 0) << "the builds have not ended yet";
  EXPECT_EQ(service->queueState().phase, IndexQueueMachine::State::Phase::closing);
  EXPECT_EQ(service->summary(), "Stopping 3 index builds");
  until([&] { return stoppedCalls == 1; }, "the shutdown");
  EXPECT_TRUE(service->isStopped());
  EXPECT_TRUE(service->queueState().isClosed());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(coordinator->build(i)->stoppedByConsumer) << i;
  EXPECT_EQ(coordinator->buildCount(), 3u) << "the waiting unit never started";
  // Every build had ended, as cancelled, before the shutdown said it was done.
  EXPECT_EQ(std::count(eventsWhenStopped.begin(), eventsWhenStopped.end(), "Body cancelled") +
                std::count(eventsWhenStopped.begin(), eventsWhenStopped.end(), "Fuzzy cancelled"),
            3);
  EXPECT_EQ(eventsWhenStopped, events);
  // The stream holds every snapshot, then ends.
  std::vector<Snapshot> rest;
  while (auto snapshot = updates->receive()) rest.push_back(std::move(*snapshot));
  ASSERT_FALSE(rest.empty());
  EXPECT_FALSE(rest.back().summary);
  EXPECT_TRUE(drops.empty()) << "a second cancel() sends nothing";
  // The closed queue is back at the default of one worker, although the test had set three.
  EXPECT_EQ(service->maxWorkers(), 1);
  EXPECT_FALSE(service->isQueued(kD, IndexType::fuzzy));
  // Later calls reach a torn-down queue and change nothing.
  service->enqueue(kA, IndexType::body);
  ui.runUntilIdle();
  EXPECT_EQ(coordinator->buildCount(), 3u);
  bool again = false;
  // On a service that has already stopped, the callback runs within the call.
  service->awaitStopped([&] { again = true; });
  EXPECT_TRUE(again);
}

TEST_F(IndexingServiceTest, ShutdownWithoutBuildsEndsAtOnce) {
  bool stopped = false;
  service->awaitStopped([&] { stopped = true; });
  ui.runUntilIdle();
  EXPECT_TRUE(stopped);
  // The first snapshot (the runtime was made for the close) and the closed one; then the end.
  std::size_t count = 0;
  while (auto snapshot = updates->receive()) {
    EXPECT_TRUE(snapshot->jobs.empty() && snapshot->queued.empty() && !snapshot->summary);
    ++count;
  }
  EXPECT_GE(count, 1u);
}

TEST_F(IndexingServiceTest, DestroyingTheServiceStopsItsBuilds) {
  service->setMaxWorkers(2);
  service->enqueue(kA, IndexType::body);
  service->enqueue(kB, IndexType::body);
  untilBuilds(2);
  // The executor is not run after this, so the service is destroyed with a progress report
  // possibly still on its way.
  coordinator->build(0)->progress(1, 2);
  // Destruction has to wait for the builds: both are checked right after it, with no pumping that
  // could end them later.
  service.reset();
  EXPECT_TRUE(coordinator->build(0)->ended);
  EXPECT_TRUE(coordinator->build(1)->ended);
}

TEST(IndexingServiceLifetime, TheLastReferenceDroppedOffTheUiExecutorIsDestroyedOnIt) {
  runtime::ManualExecutor ui;
  auto coordinator = std::make_shared<FakeCoordinator>();
  coordinator->library = {makeDictionary(kA, "A")};
  auto service = IndexingService::make(ui, coordinator);
  service->enqueue(kA, IndexType::body);
  ASSERT_TRUE(ui.runUntil([&] { return coordinator->buildCount() == 1; }, tarnwick::testing::kWaitLimit));
  // The test keeps its own hold on the build, so that its flag can be read once the service is
  // gone.
  auto build = coordinator->build(0);
  std::weak_ptr<IndexingService> watch = service;
  // The lambda owns the last reference and is mutable so that it can reset it. Joining makes sure
  // the reference has been dropped before the checks go on.
  std::thread([moved = std::move(service)]() mutable { moved.reset(); }).join();
  EXPECT_FALSE(build->ended) << "not destroyed on the other thread";
  ui.runUntilIdle();
  EXPECT_TRUE(build->ended) << "destroyed on the UI executor, which stopped the build";
  // An expired pointer says only that no reference is left; that the service was really destroyed
  // is read from the build's flag above.
  EXPECT_TRUE(watch.expired());
}

// The last reference dropped off the UI executor, and the executor then ends without running the
// deletion it was handed (a test's executor, an event loop that has stopped): the service is
// destroyed as the job is dropped, its build stopped and its threads joined, never left running to
// post to the executor's freed memory.
TEST(IndexingServiceLifetime, ADeletionTheExecutorDropsUnrunStillDestroysTheService) {
  // Held by pointer so that the test can end the executor while the posted deletion is still
  // waiting in it.
  auto ui = std::make_unique<runtime::ManualExecutor>();
  auto coordinator = std::make_shared<FakeCoordinator>();
  coordinator->library = {makeDictionary(kA, "A")};
  auto service = IndexingService::make(*ui, coordinator);
  service->enqueue(kA, IndexType::body);
  ASSERT_TRUE(ui->runUntil([&] { return coordinator->buildCount() == 1; }, tarnwick::testing::kWaitLimit));
  auto build = coordinator->build(0);
  service.reset();  // on the test thread, outside the executor's run: the deletion is posted
  ASSERT_FALSE(build->ended) << "not destroyed off the executor";
  ui.reset();
  EXPECT_TRUE(build->ended) << "the service's end stopped the build";
  // One reference is the test's own, so any second one would mean that the service or something it
  // started still lives.
  EXPECT_EQ(coordinator.use_count(), 1) << "the service, which held the coordinator, is gone";
}

TEST(IndexingStatusLine, FollowsTheCounts) {
  struct Case {
    std::size_t stopping, active, queued;
    bool paused;
    std::optional<std::string> line;
  };
  // Stopping outranks everything, then comes paused, which adds active and queued: 1 and 2 give
  // "Indexing paused (3)". After that active goes before queued. With all counts at zero there is
  // no line, paused or not.
  const std::vector<Case> cases = {
      {1, 0, 0, false, "Stopping 1 index build"},
      {1, 4, 2, true, "Stopping 1 index build"},
      {2, 1, 0, false, "Stopping 2 index builds"},
      {0, 1, 0, false, "Indexing 1"},
      {0, 2, 3, false, "Indexing 2 (3 queued)"},
      {0, 0, 4, false, "4 to index"},
      {0, 1, 2, true, "Indexing paused (3)"},
      {0, 0, 1, true, "Indexing paused (1)"},
      {0, 0, 0, false, std::nullopt},
      {0, 0, 0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndexingService::statusLine(c.stopping, c.active, c.queued, c.paused), c.line)
        << c.stopping << " stopping, " << c.active << " active, " << c.queued << " queued, paused " << c.paused;
  }
}

}  // namespace
}  // namespace tarnwick::indexing
