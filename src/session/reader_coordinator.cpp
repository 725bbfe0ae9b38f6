/*
 * Takes a reader's sessions through creation, activation and stop, and reports the progress to
 * observers. Requests and start-up callbacks go as events to a lifecycle runtime, whose states
 * come back through onLifecycleState; that publishes them, emits a diagnostic on a change and
 * launches a loading session. A stop has two halves: deactivate tears the session down and sends
 * Release, then a shutdown task waits for the runtime to settle and answers its waiters. The hooks
 * on a session hold it and the coordinator weakly, so they keep neither alive.
 */
#include "session/reader_coordinator.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tarnwick::session {

namespace {

const runtime::Logger& lifecycleLog() {
  // The logger is allocated and not deleted, so it can still be used while static objects are
  // destroyed at exit.
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.reader", "lifecycle");
  return log;
}

// The stop effect's wait, on a pool thread: asks the UI executor to wait for the session's
// shutdown and blocks until that has finished or `stop` is requested (runtime teardown).
void blockUntilShutDown(runtime::UiExecutor& ui, const std::shared_ptr<ReaderSession>& session, std::stop_token stop) {
  struct Latch {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
  };
  // The latch is shared because a stop request can end this wait first; the posted callback may
  // then run after this function has returned.
  auto latch = std::make_shared<Latch>();
  ui.post([session, latch] {
    session->awaitShutdown([latch] {
      {
        std::lock_guard lock(latch->mutex);
        latch->done = true;
      }
      latch->changed.notify_all();
    });
  });
  std::unique_lock lock(latch->mutex);
  // The predicate is tested before blocking, so a shutdown that has already finished is not
  // missed. The return does not tell which of the two ended the wait.
  latch->changed.wait(lock, stop, [&] { return latch->done; });
}

}  // namespace

// One wait for a stop, shared by the callers that arrive while it runs. Its pointer also serves as
// its identity: awaitSettled compares it before clearing shutdownTask_.
struct ReaderCoordinator::ShutdownTask {
  std::vector<std::function<void()>> waiters;
};

std::shared_ptr<ReaderCoordinator> ReaderCoordinator::make(reader::HostContext host, SessionServices services,
                                                           Options options) {
  runtime::UiExecutor& ui = *services.ui;
  // The last reference may be dropped on another thread, so the deleter posts the destruction to
  // the UI executor, where the runtime is torn down. The deleter holds the executor by reference,
  // so the executor must outlive that last reference.
  return std::shared_ptr<ReaderCoordinator>(new ReaderCoordinator(std::move(host), std::move(services), options),
                                            [&ui](ReaderCoordinator* doomed) {
                                              if (ui.isCurrent()) {
                                                delete doomed;
                                              } else {
                                                ui.post([doomed] { delete doomed; });
                                              }
                                            });
}

// activities_ and diagnostics_ read the member services_, so it must be declared before them.
ReaderCoordinator::ReaderCoordinator(reader::HostContext host, SessionServices services, Options options)
    : host_(std::move(host)),
      services_(std::move(services)),
      options_(options),
      activities_(*services_.ui),
      diagnostics_(*services_.ui) {}

ReaderCoordinator::~ReaderCoordinator() {
  if (runtimeStorage_) runtimeStorage_->teardown();
  runtimeStorage_.reset();
}

// The reporter keeps its own executor pointer, so it works without the coordinator: the failure is
// logged in any case, and the diagnostic is dropped if the coordinator is gone. The diagnostic
// carries the key; the reason goes to the log.
settings::WriteFailureReporter ReaderCoordinator::settingWriteReporter() {
  return [weak = weak_from_this(), ui = services_.ui](const settings::SettingWriteFailure& failure) {
    lifecycleLog().error("could not store the setting \"{}\": {}", failure.key, failure.reason);
    ui->post([weak, key = failure.key] {
      if (auto self = weak.lock()) self->diagnostics_.emit(reader::diagnostic::SettingWriteFailed{key});
    });
  };
}

// Built on first use, from the state published so far. The constructor could not do this, because
// weak_from_this gives an empty pointer there.
runtime::Runtime<ReaderCoordinator::Machine>& ReaderCoordinator::runtime() {
  if (!runtimeStorage_) {
    Machine machine;
    machine.awaitShutdown = [ui = services_.ui](const std::shared_ptr<ReaderSession>& session, std::stop_token stop) {
      blockUntilShutDown(*ui, session, std::move(stop));
    };
    runtimeStorage_ =
        std::make_unique<runtime::Runtime<Machine>>(*services_.ui, *services_.pool, lifecycleState_.get(), machine);
    // Never removed: the runtime lives as long as the coordinator.
    runtimeStorage_->observe([weak = weak_from_this()](const State& state) {
      if (auto self = weak.lock()) {
        self->onLifecycleState(state);
      } else if (const auto* loading = std::get_if<Machine::Loading>(&state)) {
        // With the coordinator gone there is nothing to publish to, but the session is still
        // launched.
        loading->session->vm()->launch();
      }
    });
  }
  return *runtimeStorage_;
}

void ReaderCoordinator::onLifecycleState(const State& state) {
  // The comparison must come before set, which replaces the old state. An equal state is published
  // again but gives no second diagnostic.
  const bool same = state == lifecycleState_.get();
  lifecycleState_.set(state);
  if (!same) {
    std::optional<reader::DiagnosticPhase> phase;
    if (std::holds_alternative<Machine::Loading>(state)) phase = reader::DiagnosticPhase::loading;
    if (std::holds_alternative<Machine::Active>(state)) phase = reader::DiagnosticPhase::active;
    if (std::holds_alternative<Machine::Failed>(state)) phase = reader::DiagnosticPhase::failed;
    if (std::holds_alternative<Machine::Stopping>(state)) phase = reader::DiagnosticPhase::stopping;
    if (std::holds_alternative<Machine::Inactive>(state)) phase = reader::DiagnosticPhase::inactive;
    if (phase) diagnostics_.emit(reader::diagnostic::Lifecycle{*phase});
  }
  // Launching is idempotent: a session whose start-up runs or is done ignores it.
  if (const auto* loading = std::get_if<Machine::Loading>(&state)) loading->session->vm()->launch();
}

std::shared_ptr<ReaderSession> ReaderCoordinator::currentSession() const {
  return reader::currentSession<ReaderSession>(lifecycleState_.get());
}

bool ReaderCoordinator::isCurrent(const std::shared_ptr<ReaderSession>& session) const {
  // The null test matters: without a current session, a null argument would compare equal to it.
  return session && currentSession() == session;
}

std::shared_ptr<ReaderSession> ReaderCoordinator::ensureSession() {
  if (auto current = currentSession()) return current;
  auto session = ReaderSession::make(host_, services_);
  // The hooks go in before Prepare is sent, so no start-up report is missed once the machine
  // launches the session.
  installHooks(session);
  runtime().send(Machine::Prepare{session});
  return session;
}

void ReaderCoordinator::installHooks(const std::shared_ptr<ReaderSession>& session) {
  const std::weak_ptr<ReaderCoordinator> weakSelf = weak_from_this();
  const std::weak_ptr<ReaderSession> weakSession = session;
  // Both alive, the session current and its look-up machine open.
  auto live = [weakSelf, weakSession]() -> std::pair<std::shared_ptr<ReaderCoordinator>, std::shared_ptr<ReaderSession>> {
    auto self = weakSelf.lock();
    auto current = weakSession.lock();
    if (!self || !current || !self->isCurrent(current) || current->vm()->isLookupClosed()) return {};
    return {self, current};
  };

  session->vm()->setOnActivity([live](const reader::ReaderActivity& activity) {
    auto [self, current] = live();
    if (!self) return;
    self->activities_.emit(activity);
    self->diagnostics_.emit(reader::diagnostic::Activity{activity});
  });

  // Unlike `live`, this does not ask whether the look-up machine is open, so library and index
  // operations of the current session are still reported after it closes.
  auto operation = [weakSelf, weakSession](const library::DictionaryOperationEvent& event) {
    auto self = weakSelf.lock();
    auto current = weakSession.lock();
    if (!self || !current || !self->isCurrent(current)) return;
    self->diagnostics_.emit(reader::diagnostic::Operation{event});
  };
  session->manager()->setOnDiagnostic(operation);
  session->indexing()->onDiagnostic = operation;

  session->vm()->setOnDiagnostic([live](const reader::ReaderDiagnosticEvent& event) {
    auto [self, current] = live();
    if (self) self->diagnostics_.emit(event);
  });

  // There is no test for the current session here; the event carries the session it belongs to.
  session->vm()->setOnStartupChange([weakSelf, weakSession](const reader::LookupStartupState& startup) {
    auto self = weakSelf.lock();
    auto current = weakSession.lock();
    if (!self || !current) return;
    using Kind = reader::LookupStartupState::Kind;
    if (startup.kind == Kind::ready) self->runtime().send(Machine::Ready{current});
    if (startup.kind == Kind::failed) self->runtime().send(Machine::StartupFailed{current, startup.message});
  });
}

void ReaderCoordinator::activate() {
  ensureSession();
  runtime().send(Machine::Activate{});
}

void ReaderCoordinator::deactivate() {
  auto session = currentSession();
  if (!session) return;
  const auto& vm = session->vm();
  // The history is flushed while the view model still has its selected entry, so this comes before
  // the teardown. Release follows, and a shutdown task already running is kept, as it waits for
  // the whole runtime to settle.
  vm->flushHistory(vm->currentSelectedEntryIndex());
  session->teardown();
  runtime().send(Machine::Release{});
  if (!shutdownTask_) startShutdownTask();
}

void ReaderCoordinator::startShutdownTask() {
  auto task = std::make_shared<ShutdownTask>();
  // The task is stored before the wait starts, so the callback finds it even if it comes at once.
  shutdownTask_ = task;
  awaitSettled(weak_from_this(), std::move(task));
}

// The task holds the coordinator weakly: a coordinator released by its owner tears its runtime
// down, which cancels the stop effect, and then nothing is left to wait for.
void ReaderCoordinator::awaitSettled(std::weak_ptr<ReaderCoordinator> weak, std::shared_ptr<ShutdownTask> task) {
  auto self = weak.lock();
  if (!self) return;
  self->runtime().settled(self->options_.settleWait, [weak, task](bool settled) {
    if (!settled) {
      awaitSettled(weak, task);  // no limit on the number of waits
      return;
    }
    // The task is cleared before the waiters run, so a waiter that calls deactivateAndWait again
    // does not join a finished wait.
    if (auto self = weak.lock(); self && self->shutdownTask_ == task) self->shutdownTask_.reset();
    auto waiters = std::move(task->waiters);
    task->waiters.clear();
    for (auto& waiter : waiters) waiter();
  });
}

// Without a shutdown task nothing is stopping, and the answer is true at once. A call made during
// an earlier stop joins that stop's task.
void ReaderCoordinator::deactivateAndWait(std::function<void(bool stopped)> done) {
  deactivate();
  if (!shutdownTask_) {
    if (done) done(true);
    return;
  }
  // Two paths can answer, the finished stop and the time limit, and the first one wins. `answered`
  // has no lock, so both must run on the same thread; it is set before `done` runs, so a nested
  // call cannot answer twice.
  struct Waiter {
    std::function<void(bool)> done;
    bool answered = false;
    void answer(bool stopped) {
      if (answered) return;
      answered = true;
      if (done) done(stopped);
    }
  };
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(done)});
  shutdownTask_->waiters.push_back([waiter] { waiter->answer(true); });
  const auto limit = options_.deactivateWaitLimit;
  // The limit ends the waiting, not the stop, which goes on; false means "not yet stopped". The
  // timer also answers when the coordinator is released and awaitSettled gives up.
  services_.ui->postAfter(limit, [weak = weak_from_this(), waiter, limit] {
    if (waiter->answered) return;
    const std::string running = [&] {
      auto self = weak.lock();
      return self ? self->describeRunning() : std::string("nothing (the reader was released)");
    }();
    lifecycleLog().error("deactivateAndWait stopped waiting after {} ms; still running: {}",
                         std::chrono::duration_cast<std::chrono::milliseconds>(limit).count(), running);
    waiter->answer(false);
  });
}

// Gives the text for the time-limit log entry, such as "the stop of a session (<stage>; 2 index
// build(s) still running); 1 lifecycle effect(s)".
std::string ReaderCoordinator::describeRunning() const {
  std::string text;
  const State state = lifecycleState_.get();
  if (const auto* stopping = std::get_if<Machine::Stopping>(&state)) {
    const auto& session = stopping->session;
    text = fmt::format("the stop of a session ({}", ReaderSession::describe(session->shutdownStage()));
    if (!session->indexing()->isStopped()) {
      text += fmt::format("; {} index build(s) still running", session->indexing()->jobs().size());
    }
    text += "); ";
  }
  // Reads the storage directly, because runtime() would create a runtime just to count its
  // effects.
  const std::size_t effects = runtimeStorage_ ? runtimeStorage_->runningEffectCount() : 0;
  text += fmt::format("{} lifecycle effect(s)", effects);
  return text;
}

ReaderPhase ReaderCoordinator::phase() const {
  const State state = lifecycleState_.get();
  if (const auto* failed = std::get_if<Machine::Failed>(&state)) return {ReaderPhase::Kind::failed, failed->message};
  if (std::holds_alternative<Machine::Loading>(state)) return {ReaderPhase::Kind::loading, {}};
  if (std::holds_alternative<Machine::Active>(state)) return {ReaderPhase::Kind::active, {}};
  if (std::holds_alternative<Machine::Stopping>(state)) return {ReaderPhase::Kind::stopping, {}};
  return {ReaderPhase::Kind::inactive, {}};  // inactive and prepared
}

}  // namespace tarnwick::session
