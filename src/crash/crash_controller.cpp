/*
 * Carries a stored crash report from review to delivery or deletion, with the published state
 * deciding which action is allowed. start() shows what is already stored and then recovers raw
 * records. approve() hands copies of the report and destination to a pool task, whose outcome is
 * posted back to the UI executor and ends in finishSend(). discard() removes the report and uses
 * refresh() to move on to the next one.
 */
#include "crash/crash_controller.h"

#include "crash/crash_recovery.h"
#include "crash/crash_sender.h"

namespace tarnwick::crash {

std::optional<std::filesystem::path> crashRoot(const std::optional<std::filesystem::path>& dataFolder,
                                               const std::optional<std::filesystem::path>& dataHome,
                                               std::string_view bundleID) {
  if (dataFolder) return *dataFolder / "CrashReports";
  if (!dataHome) return std::nullopt;
  return *dataHome / std::string(bundleID) / "CrashReports";
}

HostCrashController::HostCrashController(runtime::UiExecutor& ui, runtime::TaskPool& pool, std::filesystem::path root,
                                         std::optional<HostCrashDestination> destination, SendOperation send,
                                         std::function<Clock::time_point()> now)
    : ui_(ui),
      pool_(pool),
      root_(std::move(root)),
      destination_(std::move(destination)),
      send_(std::move(send)),
      now_(std::move(now)),
      store_(std::make_shared<HostCrashStore>(pendingFolder(root_))),
      self_(std::make_shared<HostCrashController*>(this)) {}

HostCrashController::~HostCrashController() {
  // Released first, so an outcome still waiting on the UI executor finds its weak pointer expired
  // and does not touch the destroyed controller.
  self_.reset();
  cancelSend();
}

HostCrashController::SendOperation HostCrashController::defaultSend() {
  return [](const HostPendingCrash& crash, const HostCrashDestination& destination, std::stop_token stop) {
    HostCrashSender::send(crash, destination, std::move(stop));
  };
}

void HostCrashController::start() {
  refresh();
  const RecoveryResult recovered = recoverRawRecords(rawFolder(root_), *store_);
  // Failures and captures are handled independently, since one recovery can have both: two records
  // recovered and one failed sets captureFailed and also refreshes.
  if (recovered.failed > 0) {
    captureFailed_.set(true);
    shouldPresent_.set(true);
  }
  if (recovered.captured > 0) refresh();
}

void HostCrashController::refresh() {
  // Replacing the sending state here would allow a second approve() while the first send is still
  // running.
  if (state_.get().kind == CrashReviewState::sending) return;
  std::vector<HostPendingCrash> reports;
  try {
    reports = store_->read(now_());
  } catch (const std::exception&) {
    state_.set({CrashReviewState::storageFailed, std::nullopt});
    shouldPresent_.set(true);
    return;
  }
  if (!reports.empty()) {
    state_.set({CrashReviewState::review, reports.front()});
    shouldPresent_.set(true);
  } else {
    state_.set({CrashReviewState::empty, std::nullopt});
  }
}

void HostCrashController::approve() {
  if (!destination_) return;
  const CrashState current = state_.get();
  if ((current.kind != CrashReviewState::review && current.kind != CrashReviewState::failed) || !current.crash) return;
  const HostPendingCrash crash = *current.crash;
  // Set before the task is submitted, so a repeated approve() is turned away by the state check
  // above.
  state_.set({CrashReviewState::sending, crash});
  std::weak_ptr<HostCrashController*> self = self_;
  sendTask_ = pool_.submit(runtime::TaskPriority::userInitiated,
                           [send = send_, crash, destination = *destination_, ui = &ui_, self](std::stop_token stop) {
                             // Every exception ends here as false. If one escaped, no outcome
                             // would be posted and the state would stay at sending.
                             bool delivered = false;
                             try {
                               send(crash, destination, stop);
                               delivered = true;
                             } catch (...) {
                               delivered = false;
                             }
                             ui->post([self, crash, delivered] {
                               // The pointer is locked on the UI executor, where the destructor
                               // also runs, so the controller cannot disappear between the lock
                               // and the call.
                               if (auto controller = self.lock()) (*controller)->finishSend(crash, delivered);
                             });
                           });
}

void HostCrashController::finishSend(const HostPendingCrash& crash, bool delivered) {
  // Dropped before the new state is set, so isSending() is already false when the outcome becomes
  // visible.
  sendTask_.reset();
  if (!delivered) {
    state_.set({CrashReviewState::failed, crash});
    return;
  }
  // Published before the removal, so the id of a delivered report is known even if deleting it
  // fails.
  sentReportID_.set(crash.id);
  try {
    store_->remove(crash);
    state_.set({CrashReviewState::sent, std::nullopt});
  } catch (const std::exception&) {
    // Keeps the report so that discard() can try the removal again, while approve() refuses this
    // state and so does not send it twice.
    state_.set({CrashReviewState::sentCleanupFailed, crash});
  }
}

void HostCrashController::discard() {
  const CrashState current = state_.get();
  const bool deletable = current.kind == CrashReviewState::review || current.kind == CrashReviewState::failed ||
                         current.kind == CrashReviewState::sentCleanupFailed;
  if (!deletable || !current.crash) return;
  try {
    store_->remove(*current.crash);
  } catch (const std::exception&) {
    // This state carries no report, so approve() and discard() do nothing until a refresh() reads
    // the store again.
    state_.set({CrashReviewState::storageFailed, std::nullopt});
    return;
  }
  refresh();
}

void HostCrashController::cancelSend() {
  // Leaves the state untouched; finishSend() is what moves it on from sending.
  if (sendTask_) sendTask_->cancel();
}

}  // namespace tarnwick::crash
