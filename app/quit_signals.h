// QuitSignals: SIGTERM (logout, `kill`) and SIGINT (Ctrl+C in a terminal) take the same road as
// the Quit command. The handlers only write the signal's number into a pipe (all a signal
// handler may do); a QSocketNotifier on the pipe's other end emits requested() on the UI thread.
// One instance per process; destroying it restores the previous handlers.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarnwick::app {

class QuitSignals final : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 Q_SIGNALS:
  void requested(int signal);

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tarnwick::app
