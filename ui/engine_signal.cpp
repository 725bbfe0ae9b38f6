#include "ui/engine_signal.h"

#include <QMetaObject>

namespace tarnwick::ui {

EngineSignal::~EngineSignal() {
  // Unsubscribe first: once cancel() returns the subscriber is not running and never runs again.
  subscription_.cancel();
  {
    std::lock_guard lock(target_->mutex);
    target_->signal = nullptr;
  }
  if (cancel_) cancel_();
}

void EngineSignal::notify() {
  if (queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        queued_.store(false);
        Q_EMIT changed();
      },
      Qt::QueuedConnection);
}

}  // namespace tarnwick::ui
