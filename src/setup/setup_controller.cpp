/*
 * Drives the setup wizard: the current step, the completed and skipped steps, and one background
 * download at a time. The wizard runs from welcome to ready through advance, and finish stores the
 * flag that keeps firstLaunch from offering it again. Changes of step call cancel first, so a
 * download does not outlive the step it was started in. A download's outcome is posted to the UI
 * executor and accepted only if its attempt is still the current one.
 */
#include "setup/setup_controller.h"

#include <utility>
#include <variant>

#include "runtime/uuid.h"

namespace tarnwick::setup {

std::optional<SetupStep> setupStepFromRaw(int raw) {
  if (raw < 0 || raw > 4) return std::nullopt;
  return static_cast<SetupStep>(raw);
}

int cardNumber(SetupStep step) {
  // There is no default case, so a compiler can warn when a new step lacks a number.
  switch (step) {
    case SetupStep::language: return 1;
    case SetupStep::wordNet: return 2;
    case SetupStep::local: return 3;
    case SetupStep::ready: return 4;
    case SetupStep::welcome: return 0;
  }
  return 0;
}

HostSetupController::HostSetupController(std::shared_ptr<settings::SettingsStore> defaults, Fetch fetch,
                                         runtime::UiExecutor& ui, runtime::TaskPool& pool)
    : step(std::nullopt),
      downloadState(DownloadState::idle()),
      completed(std::set<SetupStep>{}),
      skipped(std::set<SetupStep>{}),
      dictionaryTitles(std::vector<std::string>{}),
      shouldPresent(false),
      defaults_(std::move(defaults)),
      fetch_(std::move(fetch)),
      ui_(ui),
      pool_(pool) {}

HostSetupController::~HostSetupController() {
  // An outcome may already be queued on the UI executor, which cancelling cannot take back; the
  // `life` check in download() covers that case.
  if (hasTask_) task_.cancel();
}

bool HostSetupController::isDismissed() const {
  // Without a store, or with nothing readable under the key, the wizard counts as not dismissed.
  return defaults_ && defaults_->boolean(kSetupDismissedKey).value_or(false);
}

void HostSetupController::firstLaunch() {
  if (step.get()) return;
  if (isDismissed()) return;
  cancel();
  step.set(SetupStep::welcome);
  shouldPresent.set(true);
}

void HostSetupController::advance(std::vector<std::string> titles, bool skip) {
  const auto current = step.get();
  if (!current) return;
  dictionaryTitles.set(std::move(titles));
  auto done = completed.get();
  auto left = skipped.get();
  // A revisited step changes sides: one skipped earlier and now completed leaves `skipped`, and
  // the reverse.
  if (skip) {
    left.insert(*current);
    done.erase(*current);
  } else {
    done.insert(*current);
    left.erase(*current);
  }
  // Both sets are stored before the step moves, so isAvailable already counts the step being left
  // when `step` changes.
  skipped.set(left);
  completed.set(done);
  switch (*current) {
    case SetupStep::welcome:
      cancel();
      done.insert(SetupStep::welcome);
      completed.set(done);
      step.set(SetupStep::language);
      break;
    case SetupStep::language: cancel(); step.set(SetupStep::wordNet); break;
    case SetupStep::wordNet: cancel(); step.set(SetupStep::local); break;
    case SetupStep::local: cancel(); step.set(SetupStep::ready); break;
    case SetupStep::ready: finish(); break;
  }
}

void HostSetupController::download() {
  if (step.get() != SetupStep::wordNet) return;
  const auto state = downloadState.get();
  // A failed download may be retried; one that is running or has finished is left as it is.
  if (state.kind != DownloadState::Kind::idle && state.kind != DownloadState::Kind::failed) return;
  // The identifier tells attempts apart. After a cancel and a retry the state is `downloading`
  // again, and without it a late outcome of the first attempt would pass for the second's.
  const std::string attempt = runtime::Uuid::random().toString();
  downloadState.set(DownloadState{DownloadState::Kind::downloading, attempt, {}});
  if (hasTask_) task_.cancel();
  std::weak_ptr<int> life = life_;
  // The task captures the executor and a copy of the fetch function rather than reaching them
  // through `this`, so it can finish after the controller is gone; the executor must outlive it.
  runtime::UiExecutor* ui = &ui_;
  // The attempt's own handle, filled in below, so the UI-side check sees this task's cancellation.
  auto handle = std::make_shared<runtime::TaskHandle>();
  using Outcome = std::variant<SetupDownload, DownloadFailure>;
  auto deliver = [this, life, attempt, handle](const Outcome& outcome) {
    const auto* result = std::get_if<SetupDownload>(&outcome);
    // The `life` test must stay first: once it has expired, `this` may no longer be used, and the
    // short circuit skips the read of downloadState.
    const bool current = !life.expired() && !handle->isCancelled() &&
                         downloadState.get() == DownloadState{DownloadState::Kind::downloading, attempt, {}};
    if (!current) {
      // A successful result that arrives too late is given up through its own discard function; a
      // failure has nothing to give up.
      if (result && result->discard) result->discard();
      return;
    }
    downloadState.set(result ? DownloadState{DownloadState::Kind::downloaded, {}, result->file}
                             : DownloadState::failed(std::get<DownloadFailure>(outcome)));
  };
  *handle = pool_.submit(runtime::TaskPriority::userInitiated, [fetch = fetch_, ui, deliver](std::stop_token stop) {
    Outcome outcome = DownloadFailure::connection;
    try {
      outcome = fetch(stop);
    } catch (...) {
      // A cancelled attempt is abandoned: its state has already moved on and the outcome is dropped.
      outcome = downloadFailureOf(std::current_exception()).value_or(DownloadFailure::connection);
    }
    // The worker does not touch downloadState itself; the check and the change both run in the
    // posted call.
    ui->post([deliver, outcome] { deliver(outcome); });
  });
  task_ = *handle;
  hasTask_ = true;
}

void HostSetupController::cancel() {
  if (hasTask_) {
    task_.cancel();
    task_ = {};
    hasTask_ = false;
  }
  // Only a running download goes back to idle. A downloaded or failed state survives, so a fetched
  // file is still known after moving to another step.
  if (downloadState.get().kind == DownloadState::Kind::downloading) downloadState.set(DownloadState::idle());
}

void HostSetupController::finish() {
  cancel();
  step.set(std::nullopt);
  shouldPresent.set(false);
  // A flag that cannot be stored is logged by the store; the wizard is simply offered again next time.
  if (defaults_) defaults_->set(std::string(kSetupDismissedKey), settings::Value(true));
}

// With language completed and wordNet current, both can be opened, while a local step neither
// completed nor skipped cannot.
bool HostSetupController::isAvailable(SetupStep target) const {
  if (target == SetupStep::welcome) return true;
  if (completed.get().count(target) || skipped.get().count(target)) return true;
  return step.get() == target;
}

void HostSetupController::start() {
  cancel();
  auto done = completed.get();
  // Marking welcome as completed matches what advance does when it leaves that step.
  done.insert(SetupStep::welcome);
  completed.set(done);
  step.set(SetupStep::language);
}

void HostSetupController::edit(SetupStep target) {
  if (!isAvailable(target)) return;
  cancel();
  // The two sets stay untouched, so going back to an earlier step keeps the later recorded ones
  // available.
  step.set(target);
}

// Unlike firstLaunch, this does not consult the dismissed flag or the current step, and it keeps
// the completed and skipped sets.
void HostSetupController::reopen(std::vector<std::string> titles) {
  cancel();
  dictionaryTitles.set(std::move(titles));
  step.set(SetupStep::welcome);
  shouldPresent.set(true);
  shouldPresent.set(false);
}

}  // namespace tarnwick::setup
