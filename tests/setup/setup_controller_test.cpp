/*
 * Drives the setup wizard's controller through its steps, its saved dismissal and its download,
 * with the timing held in the test's hands. Downloads run on a worker pool, where a hand-operated
 * fetch blocks until the test releases it, and their outcome reaches the controller when the test
 * runs the manual UI executor. The usual order is therefore download, wait for the fetch to start,
 * release it, then run the executor until the expected state appears. Results that no controller
 * wants any more must be discarded, and the fetch counts them.
 */
#include "setup/setup_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "runtime/manual_executor.h"
#include "temp_dir.h"
#include "wait_limit.h"

namespace tarnwick::setup {
namespace {

using Kind = DownloadState::Kind;

// A fetch the test finishes by hand: it blocks until released, then succeeds or throws; it
// counts the results that were discarded.
struct ManualFetch {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int released = 0;
  bool succeed = true;
  std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("offline"));
  // Atomic because the discard callback raises it without taking the mutex.
  std::atomic<int> discarded{0};

  // The returned function keeps a pointer to this object, so the object must outlive every fetch.
  // It ignores the stop token on purpose of the protocol: a cancelled fetch still runs to its end
  // and delivers a late result, which the tests of abandoned attempts need.
  HostSetupController::Fetch function() {
    return [this](std::stop_token) {
      std::unique_lock lock(mutex);
      // Numbers the fetches from 1 in the order they start. The number decides which release frees
      // the fetch and appears in its path, so a test can tell whose file it received.
      const int mine = ++started;
      changed.notify_all();
      // Releases are counted, so they free fetches in starting order: with 2 and 3 both waiting,
      // the second release overall lets 2 go and the third lets 3 go.
      changed.wait(lock, [&] { return released >= mine; });
      if (!succeed) std::rethrow_exception(failure);
      return SetupDownload{"/downloads/" + std::to_string(mine) + "/english-wordnet-2025.xml.gz", [this] { ++discarded; }};
    };
  }
  // The count is a total over the life of the object, so a test's second download waits for 2, not
  // for 1.
  void waitStarted(int n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, testing::kWaitLimit, [&] { return started >= n; });
  }
  void release(bool success) {
    std::lock_guard lock(mutex);
    succeed = success;
    ++released;
    changed.notify_all();
  }
};

class SetupControllerTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<settings::SettingsStore> defaults = settings::SettingsStore::open("standard", dir.path());
  runtime::ManualExecutor ui;
  // Two workers, because a blocked fetch holds its thread: an abandoned fetch and its replacement
  // have to be running at the same time.
  runtime::TaskPool pool{2};
  ManualFetch fetch;
  // Declared last because its initialiser uses the members above.
  std::unique_ptr<HostSetupController> controller =
      std::make_unique<HostSetupController>(defaults, fetch.function(), ui, pool);

  // Marks the steps on the way as completed, since it advances without skipping. The wizard must
  // not have been dismissed before: firstLaunch would then open nothing, advance would do nothing,
  // and the loop would not end.
  void goTo(SetupStep target) {
    controller->firstLaunch();
    while (controller->step.get() != target) controller->advance({}, false);
  }
  // Runs the UI work on the test's own thread until the download reaches the given kind. The
  // result is false when the time limit passes first, so callers assert on it.
  bool settle(Kind kind) {
    return ui.runUntil([&] { return controller->downloadState.get().kind == kind; }, testing::kWaitLimit);
  }
};

TEST_F(SetupControllerTest, AFirstLaunchOffersTheWizardUntilItIsFinished) {
  controller->firstLaunch();
  EXPECT_EQ(controller->step.get(), SetupStep::welcome);
  EXPECT_TRUE(controller->shouldPresent.get());
  // Clearing the flag by hand makes a second firstLaunch visible: it would have to set the flag
  // again.
  controller->shouldPresent.set(false);
  controller->firstLaunch();  // a running wizard is left alone
  EXPECT_FALSE(controller->shouldPresent.get());

  controller->finish();
  EXPECT_EQ(controller->step.get(), std::nullopt);
  EXPECT_EQ(defaults->boolean("host.setup.dismissed.v1"), true);

  // The next launch (a new controller over the same settings file) offers nothing.
  HostSetupController next(settings::SettingsStore::open("standard", dir.path()), fetch.function(), ui, pool);
  next.firstLaunch();
  EXPECT_EQ(next.step.get(), std::nullopt);
  EXPECT_FALSE(next.shouldPresent.get());
  next.reopen({});  // the menu command still opens it, at the greeting
  EXPECT_EQ(next.step.get(), SetupStep::welcome);
  EXPECT_FALSE(next.shouldPresent.get());
}

// Each advance marks the current step as completed or skipped and moves on. With five steps and
// only the third skipped, four end up completed. The fifth advance leaves the last step and so
// dismisses the wizard, just as finish does.
TEST_F(SetupControllerTest, StepsGoInTheirFixedOrderWithTheirMarks) {
  controller->advance({"ignored"}, false);  // not running: nothing, not even the titles
  EXPECT_TRUE(controller->dictionaryTitles.get().empty());

  controller->firstLaunch();
  std::vector<SetupStep> visited;
  const std::vector<bool> skips{false, false, true, false, false};
  for (bool skip : skips) {
    visited.push_back(*controller->step.get());
    controller->advance({"WordNet", "WordNet"}, skip);
  }
  EXPECT_EQ(visited, (std::vector<SetupStep>{SetupStep::welcome, SetupStep::language, SetupStep::wordNet,
                                               SetupStep::local, SetupStep::ready}));
  EXPECT_EQ(controller->step.get(), std::nullopt);
  EXPECT_FALSE(controller->shouldPresent.get());
  EXPECT_EQ(defaults->boolean("host.setup.dismissed.v1"), true);
  EXPECT_EQ(controller->skipped.get(), std::set<SetupStep>{SetupStep::wordNet});
  EXPECT_EQ(controller->completed.get().size(), 4u);
  // The titles are kept as given, with the repeated name counted twice.
  EXPECT_EQ(controller->dictionaryTitles.get().size(), 2u);

  // Reopened: the marks stay and the titles are the library's as it is now; skipping a completed
  // step moves it over, and back.
  controller->reopen({"GCIDE", "WordNet", "Jargon"});
  EXPECT_EQ(controller->dictionaryTitles.get(), (std::vector<std::string>{"GCIDE", "WordNet", "Jargon"}));
  EXPECT_EQ(controller->completed.get().size(), 4u);
  controller->edit(SetupStep::local);
  EXPECT_EQ(controller->step.get(), SetupStep::local);
  // Completed and skipped exclude each other, so a new mark has to remove the old one in both
  // directions.
  controller->advance({}, true);
  EXPECT_TRUE(controller->skipped.get().count(SetupStep::local));
  EXPECT_FALSE(controller->completed.get().count(SetupStep::local));
  controller->edit(SetupStep::local);
  controller->advance({}, false);
  EXPECT_FALSE(controller->skipped.get().count(SetupStep::local));
  EXPECT_TRUE(controller->completed.get().count(SetupStep::local));
}

TEST_F(SetupControllerTest, OnlyVisitedStepsAreAvailable) {
  EXPECT_TRUE(controller->isAvailable(SetupStep::welcome));
  EXPECT_FALSE(controller->isAvailable(SetupStep::language));
  controller->firstLaunch();
  // On the greeting, start acts as an advance without a skip: it completes welcome and moves to
  // language.
  controller->start();
  EXPECT_TRUE(controller->completed.get().count(SetupStep::welcome));
  EXPECT_EQ(controller->step.get(), SetupStep::language);
  controller->advance({}, false);
  EXPECT_TRUE(controller->isAvailable(SetupStep::wordNet));  // current
  EXPECT_FALSE(controller->isAvailable(SetupStep::local));
  EXPECT_FALSE(controller->isAvailable(SetupStep::ready));
  controller->edit(SetupStep::ready);  // not available: nothing
  EXPECT_EQ(controller->step.get(), SetupStep::wordNet);
  controller->edit(SetupStep::language);
  EXPECT_EQ(controller->step.get(), SetupStep::language);
}

// Covers the life of a download: idle, downloading, then failed or downloaded. Only a failed or
// idle one can be started; a call while one is running or done changes nothing.
TEST_F(SetupControllerTest, ADownloadRunsOffTheUiThreadAndEndsDownloadedOrFailed) {
  controller->download();  // not on the WordNet step
  EXPECT_EQ(controller->downloadState.get().kind, Kind::idle);
  goTo(SetupStep::wordNet);

  controller->download();
  const auto first = controller->downloadState.get();
  ASSERT_EQ(first.kind, Kind::downloading);
  controller->download();  // running: not restarted
  // Compares the whole state, including the attempt identifier, so a silent restart would show.
  EXPECT_EQ(controller->downloadState.get(), first);
  fetch.waitStarted(1);
  fetch.release(false);
  ASSERT_TRUE(settle(Kind::failed));
  // An exception that is not a DownloadError, here the plain runtime_error, is reported as a
  // connection failure.
  EXPECT_EQ(controller->downloadState.get().failure, DownloadFailure::connection);

  // The state says what failed.
  controller->download();  // after a failure: a new attempt with a new identifier
  EXPECT_NE(controller->downloadState.get().attempt, first.attempt);
  fetch.waitStarted(2);
  // The second fetch is already waiting and reads the failure only after its release, whose lock
  // makes this change visible to the worker.
  fetch.failure = std::make_exception_ptr(DownloadError(DownloadError::Kind::cannotDecodeContentData, "wrong digest"));
  fetch.release(false);
  ASSERT_TRUE(settle(Kind::failed));
  EXPECT_EQ(controller->downloadState.get().failure, DownloadFailure::wrongDigest);

  controller->download();
  fetch.waitStarted(3);
  fetch.release(true);
  ASSERT_TRUE(settle(Kind::downloaded));
  EXPECT_EQ(controller->downloadState.get().file, "/downloads/3/english-wordnet-2025.xml.gz");
  controller->cancel();  // a finished download stays
  controller->download();
  EXPECT_EQ(controller->downloadState.get().kind, Kind::downloaded);
  controller->reopen({});  // and outlives a reopening
  EXPECT_EQ(controller->downloadState.get().kind, Kind::downloaded);
  // Neither the failed attempts, which produced no file, nor the kept download may trigger a
  // discard.
  EXPECT_EQ(fetch.discarded, 0);
}

TEST_F(SetupControllerTest, AResultOfAnAbandonedAttemptIsDiscardedAcrossThreads) {
  goTo(SetupStep::wordNet);
  controller->download();
  fetch.waitStarted(1);
  controller->advance({}, false);  // leaving the step cancels
  EXPECT_EQ(controller->downloadState.get().kind, Kind::idle);
  // The attempt was cancelled, yet its fetch still succeeds and hands over a file that nobody will
  // use.
  fetch.release(true);
  ASSERT_TRUE(ui.runUntil([&] { return fetch.discarded == 1; }, testing::kWaitLimit));
  EXPECT_EQ(controller->downloadState.get().kind, Kind::idle);

  // Cancelled and restarted at once: the old attempt's late result is discarded, the new one counts.
  controller->edit(SetupStep::wordNet);
  controller->download();
  fetch.waitStarted(2);
  controller->cancel();
  controller->download();
  fetch.waitStarted(3);
  // Two releases: the first frees the abandoned fetch 2, the second the current fetch 3. Whichever
  // result arrives first, only the file of 3 may be kept.
  fetch.release(true);
  fetch.release(true);
  ASSERT_TRUE(settle(Kind::downloaded));
  ASSERT_TRUE(ui.runUntil([&] { return fetch.discarded == 2; }, testing::kWaitLimit));
  EXPECT_EQ(controller->downloadState.get().file, "/downloads/3/english-wordnet-2025.xml.gz");

  // The controller gone before the result arrives: discarded too.
  controller->edit(SetupStep::wordNet);
  auto other = std::make_unique<HostSetupController>(defaults, fetch.function(), ui, pool);
  // Opens the wizard because the first controller, which shares these settings, has not been
  // finished and so has saved no dismissal.
  other->firstLaunch();
  while (other->step.get() != SetupStep::wordNet) other->advance({}, false);
  other->download();
  fetch.waitStarted(4);
  // Destroyed while its fetch is still blocked, so the result has no controller to go to and must
  // be discarded without touching the one that is gone.
  other.reset();
  fetch.release(true);
  ASSERT_TRUE(ui.runUntil([&] { return fetch.discarded == 3; }, testing::kWaitLimit));
}

}  // namespace
}  // namespace tarnwick::setup
