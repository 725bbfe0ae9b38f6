// The review controller over a real store in a temporary folder, on the manual executor, with the
// send operation replaced by one the test steers (a gate it waits at, an outcome it returns).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "crash/crash_controller.h"
#include "crash/crash_recovery.h"
#include "crash/crash_sender.h"
#include "gate.h"
#include "runtime/manual_executor.h"
#include "temp_dir.h"

namespace tarnwick::crash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fake send ignores its destination, so nothing connects to this address; what matters is that
// the optional is filled. The second field is the public key, which a loopback receiver does not
// have.
const HostCrashDestination kLoopback{"http://127.0.0.1:9/api/1/envelope/", std::nullopt};

// What the fake send does: wait at the gate (or not), then succeed or fail; it may also watch
// for cancellation the way the real sender does while it waits for its answer.
struct FakeSend {
  // A send held here ends in one of two ways: the test opens the gate and the wait returns true,
  // or a stop is requested and it returns false.
  testing::Gate gate;
  // The switches and the counter are atomic because the test thread touches them while the
  // operation runs on the pool.
  std::atomic<bool> waits{false};
  std::atomic<bool> fails{false};
  std::atomic<bool> succeedEvenIfCancelled{false};
  std::atomic<int> calls{0};
  std::vector<std::string> sentIDs;  // written on the pool, read after runUntil
  std::mutex mutex;

  // The lambda holds a pointer to this object and reads the switches at each call, so a test can
  // change them between two sends of the same controller.
  HostCrashController::SendOperation operation() {
    return [this](const HostPendingCrash& crash, const HostCrashDestination&, std::stop_token stop) {
      // Counted before the wait, so a test can take calls == 1 as the sign that the send is under
      // way. The ID is added after the count, so it may not be in the list at that moment.
      ++calls;
      {
        std::lock_guard lock(mutex);
        sentIDs.push_back(crash.id);
      }
      // Evaluated left to right: without waits the gate is not touched; an opened gate gives true
      // and the send goes on; a stop gives false and throws, unless succeedEvenIfCancelled lets
      // the call return as delivered.
      if (waits && !gate.wait(stop) && !succeedEvenIfCancelled) {
        throw HostCrashSendError(HostCrashSendError::Kind::cancelled, 0, "cancelled");
      }
      if (fails) throw HostCrashSendError(HostCrashSendError::Kind::badResponse, 500, "500");
    };
  }
};

// Each controller is a local of its test, so it is destroyed before the executor, the pool and the
// fake send it was given.
class CrashControllerTest : public ::testing::Test {
 protected:
  // Each call uses the same folder and the same fake, so two controllers made in one test see the
  // same reports and add to the same call count.
  std::unique_ptr<HostCrashController> make(std::optional<HostCrashDestination> destination = kLoopback) {
    return std::make_unique<HostCrashController>(ui, pool, temp / "CrashReports", destination, send.operation());
  }
  // Goes straight to the store and leaves the controller's state as it was; a test must call
  // refresh() before the report can appear.
  std::string capture(HostCrashController& controller) {
    const std::string id = controller.store().capture(json::object());
    // Distinct modification times so "newest" is well defined.
    const auto path = pendingFolder(controller.root()) / (id + ".json");
    // The offset grows by a second with each capture, now + 1 s, then now + 2 s, so the order
    // holds however quickly the captures follow each other.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++captured));
    return id;
  }
  // The outcome of a send reaches the state while ui runs, so a test can check for sending right
  // after approve() even when the fake returns at once. A failed ASSERT leaves this helper, not
  // the test that called it.
  void settle(HostCrashController& controller) {
    ASSERT_TRUE(ui.runUntil([&] { return !controller.isSending(); }));
  }

  testing::TempDir temp;
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{2};
  FakeSend send;
  int captured = 0;
};

TEST_F(CrashControllerTest, RefreshShowsTheNewestReport) {
  auto controller = make();
  EXPECT_EQ(controller->state().kind, CrashReviewState::empty);
  EXPECT_FALSE(controller->shouldPresent());
  EXPECT_FALSE(controller->captureFailed());
  EXPECT_FALSE(controller->sentReportID());

  capture(*controller);
  capture(*controller);
  // The third capture has the latest file time, about 3 s ahead, so it must be the one shown.
  const std::string newest = capture(*controller);
  controller->refresh();
  EXPECT_EQ(controller->state().kind, CrashReviewState::review);
  EXPECT_EQ(controller->state().crash->id, newest);
  EXPECT_TRUE(controller->shouldPresent());
}

TEST_F(CrashControllerTest, ApproveSendsOnceRemovesTheCopyAndKeepsTheSentID) {
  auto controller = make();
  const std::string older = capture(*controller);
  const std::string newest = capture(*controller);
  controller->refresh();
  controller->approve();
  EXPECT_EQ(controller->state().kind, CrashReviewState::sending);
  controller->approve();  // refused while sending
  settle(*controller);
  EXPECT_EQ(send.calls, 1);
  EXPECT_EQ(controller->state().kind, CrashReviewState::sent);
  EXPECT_EQ(controller->sentReportID(), newest);
  EXPECT_FALSE(fs::exists(pendingFolder(controller->root()) / (newest + ".json")));

  // The sent state stays until a refresh, which then takes up the next report in the store.
  controller->refresh();
  EXPECT_EQ(controller->state().crash->id, older);
  // The older report was the last one left, so discarding it leads to empty with no further
  // refresh.
  controller->discard();
  EXPECT_EQ(controller->state().kind, CrashReviewState::empty);
  EXPECT_EQ(controller->sentReportID(), newest) << "an earlier send's identifier stays";
}

// Two reasons for approve() to do nothing: a report is on show but there is nowhere to send it, or
// there is a destination but no report.
TEST_F(CrashControllerTest, NoDestinationAndWrongStatesChangeNothing) {
  auto without = make(std::nullopt);
  capture(*without);
  without->refresh();
  // A copy of the whole state, so the comparison below covers more than its kind.
  const CrashState before = without->state();
  without->approve();
  EXPECT_EQ(without->state(), before);
  EXPECT_EQ(send.calls, 0);

  auto controller = make();
  controller->refresh();  // the same store, another controller
  // With the folder gone, refresh() must report an empty store, not a storage failure: a missing
  // folder counts as no reports.
  fs::remove_all(pendingFolder(controller->root()));
  controller->refresh();
  EXPECT_EQ(controller->state().kind, CrashReviewState::empty);
  controller->approve();
  controller->discard();
  EXPECT_EQ(controller->state().kind, CrashReviewState::empty);
  // Both controllers share the fake, so this zero covers both halves of the test.
  EXPECT_EQ(send.calls, 0);
}

// A failed send keeps its file and stays on show, so approve() can be called again from the failed
// state without a refresh.
TEST_F(CrashControllerTest, AFailedSendCanBeSentAgain) {
  auto controller = make();
  const std::string id = capture(*controller);
  controller->refresh();
  send.fails = true;
  controller->approve();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::failed);
  EXPECT_TRUE(fs::exists(pendingFolder(controller->root()) / (id + ".json")));
  send.fails = false;
  controller->approve();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::sent);
  // The same ID twice proves that the retry sent the same report. The list is read without its
  // mutex because settle() has seen both sends end.
  EXPECT_EQ(send.sentIDs, (std::vector<std::string>{id, id}));
}

TEST_F(CrashControllerTest, RefreshAndCapturesWhileSendingLeaveTheStateAlone) {
  auto controller = make();
  capture(*controller);
  controller->refresh();
  // The closed gate keeps the first send unfinished while the second report is captured and
  // refresh() is called.
  send.waits = true;
  controller->approve();
  const CrashState sending = controller->state();
  capture(*controller);
  // The new report is newer than the one being sent, so a refresh that did not hold back would put
  // it on show in the middle of the send.
  controller->refresh();
  EXPECT_EQ(controller->state(), sending);
  send.gate.open();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::sent);
  controller->refresh();
  EXPECT_EQ(controller->state().kind, CrashReviewState::review) << "the report captured meanwhile";
}

TEST_F(CrashControllerTest, CancelledBeforeTheAnswerFailsAndKeepsTheReport) {
  auto controller = make();
  const std::string id = capture(*controller);
  controller->refresh();
  send.waits = true;
  controller->approve();
  // Waits until the operation has been entered, so that the stop meets a send under way and not
  // one still queued.
  ASSERT_TRUE(ui.runUntil([&] { return send.calls == 1; }));
  // The stop ends the gate's wait with false and the fake throws cancelled, which the controller
  // must show as failed, with the file kept for another try.
  controller->cancelSend();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::failed);
  EXPECT_TRUE(fs::exists(pendingFolder(controller->root()) / (id + ".json")));
  EXPECT_FALSE(controller->sentReportID());
}

// The fault mended here: a send that was delivered counts as sent even when the task was
// cancelled at that moment, so the same report is never offered for a second send.
TEST_F(CrashControllerTest, DeliveredButCancelledCountsAsSent) {
  auto controller = make();
  const std::string id = capture(*controller);
  controller->refresh();
  send.waits = true;
  send.succeedEvenIfCancelled = true;  // the answer arrived as the cancellation came
  controller->approve();
  ASSERT_TRUE(ui.runUntil([&] { return send.calls == 1; }));
  // The wait ends with false here too, but the operation returns normally. The controller must
  // judge by that return and not by the stop it asked for.
  controller->cancelSend();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::sent);
  EXPECT_EQ(controller->sentReportID(), id);
  EXPECT_FALSE(fs::exists(pendingFolder(controller->root()) / (id + ".json")));
}

TEST_F(CrashControllerTest, DeliveredButNotRemovedCanOnlyBeDeleted) {
  auto controller = make();
  const std::string id = capture(*controller);
  const std::string newest = capture(*controller);
  controller->refresh();
  send.waits = true;
  controller->approve();
  // The file may be swapped once the send has begun, and must be before the gate opens, because
  // the controller removes the report after the send returns.
  ASSERT_TRUE(ui.runUntil([&] { return send.calls == 1; }));
  // The report's file becomes a folder: unlink fails.
  const fs::path file = pendingFolder(controller->root()) / (newest + ".json");
  fs::remove(file);
  fs::create_directory(file);
  send.gate.open();
  settle(*controller);
  EXPECT_EQ(controller->state().kind, CrashReviewState::sentCleanupFailed);
  EXPECT_EQ(controller->sentReportID(), newest);
  // The report was delivered, so approve() must not send it again; the call count below stays at
  // 1.
  controller->approve();
  EXPECT_EQ(controller->state().kind, CrashReviewState::sentCleanupFailed);
  EXPECT_EQ(send.calls, 1);

  // The empty folder gives way to a plain file, so this time the removal works and discard() moves
  // on to the older report.
  fs::remove(file);
  std::ofstream(file) << "{}";
  controller->discard();
  EXPECT_EQ(controller->state().kind, CrashReviewState::review);
  EXPECT_EQ(controller->state().crash->id, id);
}

TEST_F(CrashControllerTest, AnUnreadableStoreIsStorageFailed) {
  auto controller = make();
  // Creates the root but not the pending folder, which leaves that path free for the plain file
  // written next.
  fs::create_directories(controller->root());
  std::ofstream(pendingFolder(controller->root())) << "a file where the folder should be";
  controller->refresh();
  EXPECT_EQ(controller->state().kind, CrashReviewState::storageFailed);
  EXPECT_TRUE(controller->shouldPresent());
}

// Writes a record as the raw bytes of the struct, with the magic, version and size that mark it as
// one of the current format.
void writeRawRecord(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  RawCrashRecord record;
  std::memcpy(record.magic, kRawRecordMagic, sizeof record.magic);
  record.version = kRawRecordVersion;
  record.size = sizeof record;
  record.signal = 11;  // SIGSEGV
  record.frameCount = 1;
  record.frames[0] = 0x1234;
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before start() reads the folder.
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST_F(CrashControllerTest, StartRecoversARawRecordAndAsksForTheReview) {
  auto controller = make();
  writeRawRecord(rawFolder(controller->root()), "1-1.crash");
  // No refresh() follows: start() itself turns the raw record into a stored report and puts it on
  // show.
  controller->start();
  EXPECT_EQ(controller->state().kind, CrashReviewState::review);
  EXPECT_TRUE(controller->shouldPresent());
  EXPECT_FALSE(controller->captureFailed());
  // The record held signal number 11; recovery has turned it into the name.
  EXPECT_EQ(json::parse(controller->state().crash->event)["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_TRUE(fs::is_empty(rawFolder(controller->root())));
}

TEST_F(CrashControllerTest, StartWithARecordTheStoreCannotTakeFlagsTheFailure) {
  auto controller = make();
  writeRawRecord(rawFolder(controller->root()), "1-1.crash");
  // A file at the pending path keeps the store from making its folder, so the recovered record has
  // nowhere to go.
  std::ofstream(pendingFolder(controller->root())) << "a file where the folder should be";
  controller->start();
  EXPECT_TRUE(controller->captureFailed());
  EXPECT_TRUE(controller->shouldPresent());
  EXPECT_TRUE(fs::is_empty(rawFolder(controller->root()))) << "dropped, not retried";
}

}  // namespace
}  // namespace tarnwick::crash
