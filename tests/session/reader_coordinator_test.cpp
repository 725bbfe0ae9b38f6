// The coordinator over the stand-in view model and index side: a session's way through the
// lifecycle with what the hubs hear of it, a failing start-up and its retries, deactivation and
// its bounded wait, and the dropping of a replaced session's reports.
#include "session/reader_coordinator.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "runtime/log.h"
#include "session_fixtures.h"

namespace tarnwick::session {
namespace {

using Machine = ReaderCoordinator::Machine;
using testing::FakeIndexSides;
using testing::SessionHarness;
using testing::Startup;

// Takes what the channel holds at this moment and does not wait for more, so a test pumps the
// executor first. Received events are gone from the channel: two drains in a row split the stream,
// and the second shows what came after the first.
template <class T>
std::vector<T> drain(const runtime::Channel<T>& channel) {
  std::vector<T> values;
  while (auto value = channel.tryReceive()) values.push_back(*value);
  return values;
}

// The diagnostics hub carries plain diagnostic events and activities alike. An activity travels
// there inside diagnostic::Activity, while the activities hub hands out the same value bare;
// `wrapped` builds the first form for comparison.
reader::ReaderDiagnosticEvent phase(reader::DiagnosticPhase p) { return reader::diagnostic::Lifecycle{p}; }
reader::ReaderDiagnosticEvent wrapped(reader::ReaderActivity a) { return reader::diagnostic::Activity{a}; }

// Both channels are opened before activate(), so the first drains cover the start-up from its
// loading phase on. The test then sends one report by each route a session has and ends with an
// awaited stop.
TEST(ReaderCoordinator, ActivationRunsTheSessionThroughTheLifecycleAndTheHubsHearOfIt) {
  SessionHarness h;
  auto coordinator = ReaderCoordinator::make(h.host, h.services());
  auto diagnostics = coordinator->diagnostics().events();
  auto activities = coordinator->activities().events();

  // Asking for a session builds it without loading it. The second call has to give back the same
  // one, as otherwise activate() could load a session other than the one the caller holds.
  auto session = coordinator->ensureSession();
  EXPECT_EQ(coordinator->ensureSession(), session) << "a prepared session is the current one";
  EXPECT_EQ(coordinator->lifecycleState(), Machine::State(Machine::Prepared{session}));
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::inactive) << "prepared reads as inactive";

  coordinator->activate();
  coordinator->activate();  // ignored while loading: one launch
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::loading);
  // The launch has happened by the time activate() returns, before any pumping. A second launch
  // here would mean that the repeated activate() started the same view model twice.
  EXPECT_EQ(h.models.model(0)->launches, 1);
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  EXPECT_EQ(coordinator->lifecycleState(), Machine::State(Machine::Active{session}));

  // The order matters: StartupReady comes between the two phase changes, so a listener hears of
  // the finished start-up before the active phase is announced.
  EXPECT_EQ(drain(diagnostics), (std::vector<reader::ReaderDiagnosticEvent>{
                                    phase(reader::DiagnosticPhase::loading),
                                    wrapped(reader::activity::StartupReady{}),
                                    phase(reader::DiagnosticPhase::active),
                                }));
  EXPECT_EQ(drain(activities), std::vector<reader::ReaderActivity>{reader::activity::StartupReady{}});

  // Reports of the current session's view model and of its manager and service.
  h.models.model(0)->reportActivity(reader::activity::SearchCompleted{reader::SearchMode::headword, true});
  // This goes in through reportDiagnostic, so it is expected in the diagnostics alone; the
  // activities drained below hold just the completed search.
  h.models.model(0)->reportDiagnostic(reader::diagnostic::AudioFailed{reader::AudioFailure::unsupportedAudio});
  // One event is sent through two hooks, the manager's and the index service's. It is therefore
  // expected twice in the diagnostics, which shows that both are connected and that equal events
  // are not merged.
  const auto operation = library::DictionaryOperationEvent::loading(library::DictionaryOperationEvent::Stage::started);
  session->manager()->onDiagnostic()(operation);
  session->indexing()->onDiagnostic(operation);
  EXPECT_EQ(drain(diagnostics),
            (std::vector<reader::ReaderDiagnosticEvent>{
                wrapped(reader::activity::SearchCompleted{reader::SearchMode::headword, true}),
                reader::diagnostic::AudioFailed{reader::AudioFailure::unsupportedAudio},
                reader::diagnostic::Operation{operation},
                reader::diagnostic::Operation{operation},
            }));
  EXPECT_EQ(drain(activities), (std::vector<reader::ReaderActivity>{
                                   reader::activity::SearchCompleted{reader::SearchMode::headword, true}}));

  bool stopped = false;
  // A value set just before the stop, so that the flush recorded below can be told from one that
  // ran earlier or without a selection.
  h.models.model(0)->selectedEntry = 4;
  coordinator->deactivateAndWait([&](bool finished) { stopped = finished; });
  // Checked with no pump after deactivateAndWait: saving the selection and tearing the session
  // down both happen inside the call. What is left for the executor is the rest of the shutdown,
  // up to the callback.
  EXPECT_EQ(h.models.model(0)->flushes, std::vector<std::optional<int>>{4}) << "the selection is saved first";
  EXPECT_TRUE(session->isTornDown());
  ASSERT_TRUE(h.pump([&] { return stopped; }));
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::inactive);
  EXPECT_FALSE(coordinator->hasShutdownTask());
  EXPECT_EQ(drain(diagnostics), (std::vector<reader::ReaderDiagnosticEvent>{
                                    phase(reader::DiagnosticPhase::stopping),
                                    phase(reader::DiagnosticPhase::inactive),
                                }));
}

// Goes through three sessions. The first fails, is retried in place and runs; the second fails and
// is stopped in that phase; the third has no script of its own and starts normally.
TEST(ReaderCoordinator, AFailingRegistryGivesItsMessageAndEveryRetrySucceeds) {
  SessionHarness h;
  // The first session fails once and then starts; the second session fails once too.
  h.models.scripts = {{Startup::registryFails, Startup::ready}, {Startup::registryFails}};
  auto coordinator = ReaderCoordinator::make(h.host, h.services());
  auto activities = coordinator->activities().events();

  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->phase().kind == ReaderPhase::Kind::failed; }));
  // The phase carries the message text for display, while the activity drained next carries the
  // failure as an enumeration value. Both have to describe the same failed start-up.
  EXPECT_EQ(coordinator->phase(), (ReaderPhase{ReaderPhase::Kind::failed, "Failed to open dictionary registry"}));
  EXPECT_EQ(drain(activities), (std::vector<reader::ReaderActivity>{
                                   reader::activity::StartupFailed{reader::StartupFailure::dictionaryRegistry}}));
  const auto first = coordinator->currentSession();

  // Activating a failed reader loads the same session again.
  coordinator->activate();
  // The retry is a second launch of the same view model, which takes the next entry of its script:
  // registryFails for launch one, ready for launch two.
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  EXPECT_EQ(coordinator->currentSession(), first);
  EXPECT_EQ(h.models.model(0)->launches, 2);

  // A failed reader deactivated and activated again starts a new session.
  coordinator->activate();
  // The reader is active at this point, so this stop ends a running session. The stop of a failed
  // one follows further down, for the second session.
  bool stopped = false;
  coordinator->deactivateAndWait([&](bool finished) { stopped = finished; });
  ASSERT_TRUE(h.pump([&] { return stopped; }));
  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->phase().kind == ReaderPhase::Kind::failed; }));
  const auto second = coordinator->currentSession();
  EXPECT_NE(second, first);
  // A failed session goes through the shutdown as well, and its callback has to report true.
  // Without that, the pump below would run out and no third session could be started.
  bool stoppedAgain = false;
  coordinator->deactivateAndWait([&](bool finished) { stoppedAgain = finished; });
  ASSERT_TRUE(h.pump([&] { return stoppedAgain; }));
  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  EXPECT_NE(coordinator->currentSession(), second);
  // One view model for each session: the retry of the first session added none.
  EXPECT_EQ(h.models.made.size(), 3u);
}

// A stop that never ends: deactivateAndWait answers false once its limit has passed on the
// executor's clock, and the log names what still runs. Releasing the coordinator cancels the
// stop that was left running.
TEST(ReaderCoordinator, DeactivateAndWaitGivesUpAfterItsLimitAndSaysWhatStillRuns) {
  SessionHarness h;
  // The index side takes the request to close and does not answer it, so the shutdown cannot
  // finish and the wait can end by its limit alone.
  h.sides.close = FakeIndexSides::Close::never;
  // Guards `lines` both in the sink and in the search further down, so a record logged from
  // another thread cannot change the vector while it is read.
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink refers to the two locals above. The coordinator lives in an inner scope, so whatever
  // it logs while being released still reaches them before the previous sink is put back.
  auto previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    std::lock_guard lock(mutex);
    lines.emplace_back(record.message);
  });
  {
    CoordinatorOptions options;
    // Short limits on the executor's clock. The 40 ms appear again in the expected log message, so
    // both places change together.
    options.deactivateWaitLimit = std::chrono::milliseconds(40);
    options.settleWait = std::chrono::milliseconds(10);
    auto coordinator = ReaderCoordinator::make(h.host, h.services(), options);
    coordinator->activate();
    ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));

    const auto start = h.ui.now();
    std::optional<bool> answer;
    // Counts the calls beside keeping the answer, since a second callback with the same value
    // would not show in `answer`.
    int answers = 0;
    coordinator->deactivateAndWait([&](bool stopped) {
      answer = stopped;
      ++answers;
    });
    ASSERT_TRUE(h.pump([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, false);
    // Not earlier than the limit, and with a generous upper bound, since the executor's clock may
    // move on a little past 40 ms before the callback runs.
    EXPECT_GE(h.ui.now() - start, std::chrono::milliseconds(40));
    EXPECT_LT(h.ui.now() - start, std::chrono::seconds(1));
    // Giving up ends the caller's wait and not the stop itself: the phase stays at stopping, and
    // the shutdown task is kept.
    EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::stopping);
    EXPECT_TRUE(coordinator->hasShutdownTask()) << "the shutdown task keeps waiting";
    {
      std::lock_guard lock(mutex);
      const auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("deactivateAndWait stopped waiting after 40 ms") != std::string::npos;
      });
      // Checked before the iterator is used, as the two expectations after it read the line it
      // points to.
      ASSERT_NE(found, lines.end());
      EXPECT_NE(found->find("waiting for the index coordinator to close"), std::string::npos) << *found;
      EXPECT_NE(found->find("1 lifecycle effect(s)"), std::string::npos) << *found;
    }
    // Later waits change nothing for the caller that was answered.
    h.ui.advance(std::chrono::milliseconds(100));
    // The clock has moved by 100 ms more, over twice the limit, so a timer left armed for this
    // caller would have fired and raised the count to 2.
    EXPECT_EQ(answers, 1);
  }
  runtime::setLogSink(previous);
}

TEST(ReaderCoordinator, DeactivationWithoutASessionDoesNothingAndASecondWaitSharesTheShutdown) {
  SessionHarness h;
  // The close is put into heldCloses instead of being answered, so the test decides when the
  // shutdown may go on.
  h.sides.close = FakeIndexSides::Close::held;
  auto coordinator = ReaderCoordinator::make(h.host, h.services());

  bool idle = false;
  // The callback runs inside the call, as `idle` is checked without pumping. A caller must
  // therefore be ready for an answer before deactivateAndWait returns.
  coordinator->deactivateAndWait([&](bool stopped) { idle = stopped; });
  EXPECT_TRUE(idle) << "nothing to wait for: answered at once";
  EXPECT_FALSE(coordinator->hasShutdownTask());
  EXPECT_TRUE(h.models.made.empty()) << "no session was built";
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::inactive);

  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  // A finished stop adds 1 and a timed-out one adds 100. Two good answers give 2, while one
  // timeout gives 101, so the sum cannot reach 2 by a wrong mix.
  int answers = 0;
  coordinator->deactivateAndWait([&](bool stopped) { answers += stopped ? 1 : 100; });
  // The second call finds no session (stopping, nothing queued), sends nothing and waits too.
  coordinator->deactivateAndWait([&](bool stopped) { answers += stopped ? 1 : 100; });
  // One flush for two calls: the second joined the running shutdown and did not save the selection
  // or stop the session again.
  EXPECT_EQ(h.models.model(0)->flushes.size(), 1u);
  // The close request arrives while the executor is pumped. Both callers must still be waiting at
  // that point, hence the count of 0 before it is released.
  ASSERT_TRUE(h.pump([&] { return h.sides.heldCloses.size() == 1; }));
  EXPECT_EQ(answers, 0);
  h.sides.heldCloses[0]();
  ASSERT_TRUE(h.pump([&] { return answers == 2; }));
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::inactive);
}

TEST(ReaderCoordinator, ASessionActivatedWhileTheOldOneStopsLoadsAfterItAndTheOldOnesReportsAreDropped) {
  SessionHarness h;
  h.sides.close = FakeIndexSides::Close::held;
  // The second session's start-up is held so that the test decides when it reports.
  h.models.scripts = {{Startup::ready}, {Startup::hold}};
  auto coordinator = ReaderCoordinator::make(h.host, h.services());
  auto diagnostics = coordinator->diagnostics().events();
  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  const auto first = coordinator->currentSession();
  const auto oldModel = h.models.model(0);
  // Taken while the session is still current, so the test can call it after the session has been
  // let go, as a late report from a running operation would.
  const auto managerHook = first->manager()->onDiagnostic();
  ASSERT_TRUE(managerHook);

  coordinator->deactivate();
  coordinator->activate();  // built at once, queued behind the stopping session
  const auto second = coordinator->currentSession();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(coordinator->lifecycleState(),
            Machine::State(Machine::Stopping{first, Machine::Restart::activate(second)}));
  EXPECT_EQ(h.models.model(1)->launches, 0) << "loaded only once the old session has stopped";
  // Throws away the events of the first activation and of the stop, so the drains below hold just
  // what comes after this point.
  drain(diagnostics);

  // The released session's reports reach neither hub, and its late `ready` changes nothing.
  oldModel->reportActivity(reader::activity::SearchCompleted{reader::SearchMode::fullText, false});
  managerHook(library::DictionaryOperationEvent::loading(library::DictionaryOperationEvent::Stage::completed));
  first->indexing()->onDiagnostic(
      library::DictionaryOperationEvent::indexing(library::IndexType::body, library::DictionaryOperationEvent::Stage::failed));
  // Sent straight to the state machine, past the view model. Were it accepted while stopping, the
  // old session would turn active again and the queued one would be lost.
  coordinator->runtime().send(Machine::Ready{first});
  EXPECT_TRUE(drain(diagnostics).empty());
  EXPECT_EQ(coordinator->phase().kind, ReaderPhase::Kind::stopping);

  ASSERT_TRUE(h.pump([&] { return h.sides.heldCloses.size() == 1; }));
  // Ends the old session's close, which is what the queued activation waits for; the new session's
  // launch count goes from 0 to 1 after it.
  h.sides.heldCloses[0]();
  ASSERT_TRUE(h.pump([&] { return coordinator->phase().kind == ReaderPhase::Kind::loading; }));
  EXPECT_EQ(coordinator->currentSession(), second);
  EXPECT_EQ(h.models.model(1)->launches, 1);
  h.models.model(1)->finishStartup(true);
  // Needs no pump: the report of a finished start-up moves the phase on within the call.
  EXPECT_TRUE(coordinator->isActive());
  // stopping(s, activate(r)) goes straight to loading(r): no inactive phase in between.
  EXPECT_EQ(drain(diagnostics), (std::vector<reader::ReaderDiagnosticEvent>{
                                    phase(reader::DiagnosticPhase::loading),
                                    wrapped(reader::activity::StartupReady{}),
                                    phase(reader::DiagnosticPhase::active),
                                }));
  coordinator->deactivate();
  h.sides.close = FakeIndexSides::Close::immediately;
}

TEST(ReaderCoordinator, SubscribersGetTheNewest100Of150DiagnosticEventsInOrder) {
  SessionHarness h;
  auto coordinator = ReaderCoordinator::make(h.host, h.services());
  coordinator->activate();
  ASSERT_TRUE(h.pump([&] { return coordinator->isActive(); }));
  // Subscribed once the reader is active, so start-up events take none of the places counted
  // below.
  auto slow = coordinator->diagnostics().events();
  auto slowActivities = coordinator->activities().events();

  // Many distinct events in an order with no short period, so that a window in the wrong place
  // cannot match.
  std::vector<reader::ReaderDiagnosticEvent> kinds;
  // Five phases, three audio failures and four search results make twelve kinds. The last four are
  // activities and go to both hubs; the others go to the diagnostics alone.
  for (auto p : {reader::DiagnosticPhase::loading, reader::DiagnosticPhase::active, reader::DiagnosticPhase::stopping,
                 reader::DiagnosticPhase::inactive, reader::DiagnosticPhase::failed}) {
    kinds.push_back(phase(p));
  }
  for (auto f : {reader::AudioFailure::missingResource, reader::AudioFailure::unsupportedAudio,
                 reader::AudioFailure::outputUnavailable}) {
    kinds.push_back(reader::diagnostic::AudioFailed{f});
  }
  for (bool results : {false, true}) {
    for (auto mode : {reader::SearchMode::headword, reader::SearchMode::fullText}) {
      kinds.push_back(wrapped(reader::activity::SearchCompleted{mode, results}));
    }
  }
  std::vector<reader::ReaderDiagnosticEvent> sent;
  std::vector<reader::ReaderActivity> sentActivities;
  for (std::size_t i = 0; i < 150; ++i) {
    // For i = 2 the index is 10, a headword search with results; for i = 3 it is 18 % 12 = 6, the
    // unsupported audio.
    const auto& event = kinds[(i * i + 3 * i) % kinds.size()];
    if (const auto* activity = std::get_if<reader::diagnostic::Activity>(&event)) {
      h.models.model(0)->reportActivity(activity->activity);  // reaches both hubs
      sentActivities.push_back(activity->activity);
    } else {
      h.models.model(0)->reportDiagnostic(event);
    }
    // An activity also counts as one diagnostic event, so `sent` lists what the diagnostics hub
    // was given, one for one.
    sent.push_back(event);
  }
  const auto received = drain(slow);
  // Nothing was read during the loop, so the channel overflowed: the oldest 50 of 150 are gone,
  // and the rest must equal sent[50] to sent[149].
  ASSERT_EQ(received.size(), 100u);
  EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.end() - 100));
  const auto receivedActivities = drain(slowActivities);
  // The activities' channel keeps fewer. The index formula picks an activity 49 times in 150, so
  // the oldest 17 are dropped and 32 remain.
  ASSERT_EQ(receivedActivities.size(), 32u);
  EXPECT_TRUE(std::equal(receivedActivities.begin(), receivedActivities.end(), sentActivities.end() - 32));
  coordinator->deactivate();
}

}  // namespace
}  // namespace tarnwick::session
