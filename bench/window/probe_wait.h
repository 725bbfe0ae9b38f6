// The window probes' wait: runs the event loop until `done` holds (true) or `limitMs` passes (false).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tarnwick::bench {

inline bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

}  // namespace tarnwick::bench
