// ReaderCoordinator: the long-lived owner of the reader inside the host application, one per
// facade. It runs the lifecycle machine (reader::ReaderLifecycleMachine over ReaderSession) in a
// runtime made on first use, builds a ReaderSession whenever one is needed, connects the
// session's reports to the two event hubs, launches a session's start-up work when the machine
// reaches `loading`, and on deactivation tears the session down and keeps a shutdown task until
// the machine's stop has finished.
//
// Hooks installed on each session (each holds the coordinator and the session weakly; reports
// of a session that is no longer the current one are dropped):
//  - activities of the view model go to the activity hub and then, wrapped, to the diagnostic
//    hub; the view model's diagnostics go to the diagnostic hub; both only while the view
//    model's look-up machine is open;
//  - operation stages of the manager and of the indexing service go to the diagnostic hub;
//  - the view model's start-up state `ready` / `failed(message)` becomes the machine's
//    ready(session) / failed(session, message); the machine ignores reports of other sessions.
//
// The stop effect (a pool task) waits until the session's indexing service has stopped and then
// until its index coordinator has closed, and sends `stopped`. The shutdown task polls the
// runtime for having no running effect, in waits of at most `settleWait` each, as often as it
// takes. deactivateAndWait() waits for that task at most `deactivateWaitLimit` (10 seconds by
// default); when the limit passes it reports false and logs what was still running.
//
// Threading: everything on the UI executor. make() returns a coordinator whose last reference
// may go on any thread; it is then destroyed on the UI executor. Destruction tears the runtime
// down (cancelling a stop effect still running); it does not tear a session down.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/event_hub.h"
#include "reader/host_context.h"
#include "reader/reader_events.h"
#include "reader/reader_interop.h"
#include "reader/reader_lifecycle_machine.h"
#include "runtime/observable.h"
#include "runtime/runtime.h"
#include "session/reader_icon_style.h"
#include "session/reader_session.h"
#include "session/session_services.h"
#include "settings/user_settings.h"

namespace tarnwick::session {

// The lifecycle state summarised for the host.
struct ReaderPhase {
  enum class Kind { failed, inactive, loading, stopping, active };
  Kind kind = Kind::inactive;
  std::string message;  // the failure message for `failed`; empty otherwise
  friend bool operator==(const ReaderPhase&, const ReaderPhase&) = default;
};

struct CoordinatorOptions {
  // The longest deactivateAndWait() waits for the shutdown task.
  std::chrono::steady_clock::duration deactivateWaitLimit = std::chrono::seconds(10);
  // One wait of the shutdown task for the runtime to settle.
  std::chrono::steady_clock::duration settleWait = std::chrono::seconds(10);
};

class ReaderCoordinator final : public std::enable_shared_from_this<ReaderCoordinator> {
 public:
  using Machine = reader::ReaderLifecycleMachine<ReaderSession>;
  using State = Machine::State;

  using Options = CoordinatorOptions;

  // Stores the host and the services; nothing starts. Call on the UI executor.
  static std::shared_ptr<ReaderCoordinator> make(reader::HostContext host, SessionServices services,
                                                 Options options = {});
  ~ReaderCoordinator();
  ReaderCoordinator(const ReaderCoordinator&) = delete;
  ReaderCoordinator& operator=(const ReaderCoordinator&) = delete;

  const reader::HostContext& host() const { return host_; }

  // The session of the current lifecycle state; otherwise a new session, hooked up and prepared.
  std::shared_ptr<ReaderSession> ensureSession();
  // ensureSession(), then `activate`.
  void activate();
  // With a current session: flushes its history selection, tears it down, sends `release` and
  // starts the shutdown task unless one runs. Without one: nothing.
  void deactivate();
  // deactivate(), then `done(true)` on the UI executor once the shutdown task has ended (at once
  // when there is none), or `done(false)` once `deactivateWaitLimit` has passed without that —
  // the log then says what was still running. `done` is called exactly once.
  void deactivateAndWait(std::function<void(bool stopped)> done);
  bool hasShutdownTask() const { return shutdownTask_ != nullptr; }

  // The published lifecycle state (a mirror of the runtime's) and its summary.
  State lifecycleState() const { return lifecycleState_.get(); }
  runtime::Observable<State>& lifecycle() { return lifecycleState_; }
  ReaderPhase phase() const;
  bool isActive() const { return phase().kind == ReaderPhase::Kind::active; }
  // The session the reader is about (the rule of reader::currentSession); none when inactive or
  // stopping with nothing queued. Never builds one.
  std::shared_ptr<ReaderSession> currentSession() const;

  runtime::Observable<ReaderIconStyle>& iconStyle() { return iconStyle_; }
  reader::ReaderInterop& interop() { return interop_; }
  reader::ReaderActivityHub& activities() { return activities_; }
  reader::ReaderDiagnosticHub& diagnostics() { return diagnostics_; }
  // Where writes of the reader's settings report a failure: a SettingWriteFailed event on the
  // diagnostic hub, emitted on the UI executor (the reporter may be called on any thread; it
  // holds the coordinator weakly). The failure is also logged.
  settings::WriteFailureReporter settingWriteReporter();

  // The lifecycle runtime, made on first use.
  runtime::Runtime<Machine>& runtime();

 private:
  struct ShutdownTask;
  ReaderCoordinator(reader::HostContext host, SessionServices services, Options options);

  void onLifecycleState(const State& state);
  bool isCurrent(const std::shared_ptr<ReaderSession>& session) const;
  void installHooks(const std::shared_ptr<ReaderSession>& session);
  void startShutdownTask();
  static void awaitSettled(std::weak_ptr<ReaderCoordinator> weak, std::shared_ptr<ShutdownTask> task);
  std::string describeRunning() const;

  reader::HostContext host_;
  SessionServices services_;
  Options options_;
  runtime::Observable<ReaderIconStyle> iconStyle_{ReaderIconStyle::classic};
  std::shared_ptr<ShutdownTask> shutdownTask_;
  runtime::Observable<State> lifecycleState_{State{}};
  reader::ReaderInterop interop_;
  reader::ReaderActivityHub activities_;
  reader::ReaderDiagnosticHub diagnostics_;
  // Last: destroyed first, so its teardown runs while everything it reports to still exists.
  std::unique_ptr<runtime::Runtime<Machine>> runtimeStorage_;
};

}  // namespace tarnwick::session
