// QuitSignals: SIGTERM (logout, `kill`) and SIGINT (Ctrl+C in a terminal) take the same road as
// the Quit command. The handlers only write the signal's number into a pipe (all a signal
// handler may do); a QSocketNotifier on the pipe's other end emits requested() on the UI thread.
// One instance per process; destroying it restores the previous handlers.
//
// A quit that cannot go its road still ends the process: a watchdog thread (joined when this
// goes) gives the UI thread kSignalTakeLimit to start the quit after a signal (counted from
// loopRuns() for a signal come during the start), and the quit (from quitStarted() to this
// object's end) kQuitLimit; past either it ends the process with _exit (status 128 + the
// signal's number, 1 after the Quit command) — the stores are SQLite databases, whose
// transactions keep them whole. A second signal ends the process at once.
#pragma once

#include <QObject>

#include <chrono>
#include <thread>

class QSocketNotifier;

namespace tarnwick::app {

class QuitSignals final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kSignalTakeLimit{5};
  static constexpr std::chrono::seconds kQuitLimit{20};

  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

  // The quit road has started (on the UI thread): the watchdog gives it kQuitLimit. Nothing
  // without a QuitSignals.
  static void quitStarted();
  // The event loop runs (the start is over): a signal's time to be taken counts from here.
  static void loopRuns();

 Q_SIGNALS:
  void requested(int signal);

 private:
  QSocketNotifier* notifier_ = nullptr;
  std::thread watchdog_;
};

}  // namespace tarnwick::app
