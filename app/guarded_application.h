// GuardedApplication: the program's QApplication, with a last safety net around event delivery.
// An exception that escapes an event handler or a slot run from one would otherwise unwind
// through Qt's own frames and end the process with SIGABRT; here it is caught in notify(),
// logged with its message, and the event counts as not handled, so the program goes on.
//
// This is only the net: code that can fail in a slot (a settings write, a registry write) reports
// the failure to the user itself and never relies on it. The test programs keep a plain
// QApplication, so that an escaping exception still fails them.
#pragma once

#include <QApplication>

namespace tarnwick::app {

class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tarnwick::app
