// HostCrashController: the application's one crash-report controller. It owns the store, the
// optional destination and the send operation, publishes the review state the review window
// shows, and carries out the user's decisions on a stored report: send it (approve()), delete it
// (discard()) or leave it for later (nothing to do). Nothing is sent without approve(), one
// report at a time, and nothing is retried.
//
// States: review / sending / failed / sentCleanupFailed (each with its report), empty, sent,
// storageFailed. refresh() re-reads the store (not while sending): the newest report → review and
// shouldPresent; none → empty; a read failure → storageFailed and shouldPresent. approve() (only
// with a destination, in review or failed) → sending; the send runs on the task pool and its
// outcome comes back on the UI executor: a failure → failed; success → sentReportID set, the
// report removed → sent, or sentCleanupFailed when removal fails. A send whose 2xx answer arrived
// counts as sent even when it was cancelled at that moment (it was delivered; marking it failed
// would invite sending it twice); a send cancelled before its answer → failed. discard() (review,
// failed, sentCleanupFailed) removes the report, then refresh(); a removal failure →
// storageFailed.
//
// start(): refresh(), then the raw records of crashed runs are recovered into the store
// (crash_recovery.h); after a capture the controller refreshes, after a failed capture
// captureFailed and shouldPresent become true. cancelSend() (at quit) cancels a running send.
//
// Threading: every member runs on the UI executor; published values are runtime::Observables,
// set there. The send body holds the store and the operation, never the controller (a result
// that arrives after the controller is gone is dropped). REQUIRES: the executor and the pool
// outlive the controller's sends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "crash/crash_destination.h"
#include "crash/crash_sanitizer.h"
#include "crash/crash_store.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::crash {

enum class CrashReviewState { review, sending, failed, sentCleanupFailed, empty, sent, storageFailed };

struct CrashState {
  CrashReviewState kind = CrashReviewState::empty;
  std::optional<HostPendingCrash> crash;  // review, sending, failed, sentCleanupFailed

  friend bool operator==(const CrashState&, const CrashState&) = default;
};

// The crash folder: DIR/CrashReports with --data DIR; else <data home>/<bundle identifier>/
// CrashReports (the data home: $XDG_DATA_HOME or ~/.local/share). Inside it "pending" is the
// store, "raw" the raw records. Nothing without a data folder or a data home.
std::optional<std::filesystem::path> crashRoot(const std::optional<std::filesystem::path>& dataFolder,
                                               const std::optional<std::filesystem::path>& dataHome,
                                               std::string_view bundleID);
inline std::filesystem::path pendingFolder(const std::filesystem::path& root) { return root / "pending"; }
inline std::filesystem::path rawFolder(const std::filesystem::path& root) { return root / "raw"; }

class HostCrashController {
 public:
  // Sends one report; throws on failure (HostCrashSendError or anything else). Blocking; runs on
  // a pool thread.
  using SendOperation = std::function<void(const HostPendingCrash&, const HostCrashDestination&, std::stop_token)>;
  using Clock = HostCrashStore::Clock;

  HostCrashController(runtime::UiExecutor& ui, runtime::TaskPool& pool, std::filesystem::path root,
                      std::optional<HostCrashDestination> destination, SendOperation send = defaultSend(),
                      std::function<Clock::time_point()> now = &Clock::now);
  ~HostCrashController();
  HostCrashController(const HostCrashController&) = delete;
  HostCrashController& operator=(const HostCrashController&) = delete;

  static SendOperation defaultSend();

  void start();
  void refresh();
  void approve();
  void discard();
  void cancelSend();

  CrashState state() const { return state_.get(); }
  bool shouldPresent() const { return shouldPresent_.get(); }
  bool captureFailed() const { return captureFailed_.get(); }
  std::optional<std::string> sentReportID() const { return sentReportID_.get(); }
  bool isSending() const { return sendTask_.has_value(); }
  void setShouldPresent(bool value) { shouldPresent_.set(value); }

  runtime::Observable<CrashState>& stateUpdates() { return state_; }
  runtime::Observable<bool>& shouldPresentUpdates() { return shouldPresent_; }
  runtime::Observable<bool>& captureFailedUpdates() { return captureFailed_; }
  runtime::Observable<std::optional<std::string>>& sentReportIDUpdates() { return sentReportID_; }

  const std::optional<HostCrashDestination>& destination() const { return destination_; }
  const std::filesystem::path& root() const { return root_; }
  HostCrashStore& store() { return *store_; }

 private:
  void finishSend(const HostPendingCrash& crash, bool delivered);

  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  std::filesystem::path root_;
  std::optional<HostCrashDestination> destination_;
  SendOperation send_;
  std::function<Clock::time_point()> now_;
  std::shared_ptr<HostCrashStore> store_;
  runtime::Observable<CrashState> state_;
  runtime::Observable<bool> shouldPresent_{false};
  runtime::Observable<bool> captureFailed_{false};
  runtime::Observable<std::optional<std::string>> sentReportID_;
  std::optional<runtime::TaskHandle> sendTask_;
  std::shared_ptr<HostCrashController*> self_;  // the posted results' way back; reset first
};

}  // namespace tarnwick::crash
