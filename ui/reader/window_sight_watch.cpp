/*
 * Reduces a window's visibility and minimised state to one flag, using an event filter that
 * watch() moves between windows.
 */
#include "ui/reader/window_sight_watch.h"

#include <QEvent>

namespace tarnwick::ui {

void WindowSightWatch::watch(QWidget* window) {
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  // With null, the flag keeps its last value and nothing is signalled.
  if (!window) return;
  window->installEventFilter(this);
  set(!window->isVisible() || window->isMinimized());
}

bool WindowSightWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Hide:
        set(true);
        break;
      case QEvent::Show:
        set(window_->isMinimized());
        break;
      case QEvent::WindowStateChange:
        set(!window_->isVisible() || window_->isMinimized());
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void WindowSightWatch::set(bool outOfSight) {
  // Hide and WindowStateChange may both report one minimising; only the first signals.
  if (outOfSight == outOfSight_) return;
  outOfSight_ = outOfSight;
  Q_EMIT outOfSightChanged(outOfSight);
}

}  // namespace tarnwick::ui
