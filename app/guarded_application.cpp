/*
 * Wraps QApplication::notify() in a try block; an escaping exception becomes one line in the
 * lifecycle log and a false result.
 */
#include "app/guarded_application.h"

#include <exception>

#include "app/app_log.h"

namespace tarnwick::app {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    lifecycleLog().error("an event handler threw and the event was dropped (event type {}): {}",
                         static_cast<int>(event->type()), error.what());
  } catch (...) {
    // Something other than a std::exception carries no message, so the type number stands alone.
    lifecycleLog().error("an event handler threw and the event was dropped (event type {})",
                         static_cast<int>(event->type()));
  }
  return false;
}

}  // namespace tarnwick::app
