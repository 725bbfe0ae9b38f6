// EngineSignal: the one adapter between the engine's published values and Qt. It turns an
// engine runtime::Observable or runtime::Channel into the Qt signal changed(), always delivered
// on the thread of the EngineSignal (the UI thread), never inside the engine's own call: a
// change published on any thread is posted there. Changes that arrive before the posted signal
// has been delivered are delivered as one signal. The signal carries no value: a widget reads the
// observable's current value (or drains the channel with tryReceive) in its slot, so no widget
// keeps a copy of engine state it could read.
//
// Lifetime: an EngineSignal is a child of the widget that binds; destroying it unsubscribes (an
// observable) or cancels the stream (a channel, whose consumer it is), and a signal still queued
// is dropped with it.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/channel.h"
#include "runtime/observable.h"

namespace tarnwick::ui {

class EngineSignal final : public QObject {
  Q_OBJECT

 public:
  // Signals changed() after every change of `observable` (not for its current value).
  template <class T>
  static EngineSignal* of(runtime::Observable<T>& observable, QObject* parent) {
    auto* signal = new EngineSignal(parent);
    bool first = true;
    signal->subscription_ = observable.subscribe([signal, first](const T&) mutable {
      if (std::exchange(first, false)) return;  // the value at subscription
      signal->notify();
    });
    return signal;
  }

  // Signals changed() after every value `channel` buffers and once when it ends; the slot drains
  // it with tryReceive().
  template <class T>
  static EngineSignal* of(runtime::Channel<T> channel, QObject* parent) {
    auto* signal = new EngineSignal(parent);
    signal->cancel_ = [channel] { channel.cancel(); };
    channel.onArrival([target = signal->target_] { target->notify(); });
    return signal;
  }

  // Connects `slot` to changed() and calls it once now, so the receiver shows the current value.
  template <class Slot>
  EngineSignal* bind(QObject* receiver, Slot slot) {
    connect(this, &EngineSignal::changed, receiver, slot);
    slot();
    return this;
  }

  ~EngineSignal() override;

 Q_SIGNALS:
  void changed();

 private:
  explicit EngineSignal(QObject* parent) : QObject(parent) {}
  // Any thread: posts one delivery unless one is already queued.
  void notify();

  // The producer side's way in: a producer may still hold the arrival callback while the signal
  // goes, so the callback reaches it only through this, under its lock.
  struct Target {
    std::mutex mutex;
    EngineSignal* signal = nullptr;
    void notify() {
      std::lock_guard lock(mutex);
      if (signal) signal->notify();
    }
  };

  std::shared_ptr<Target> target_ = makeTarget(this);
  runtime::Subscription subscription_;
  std::function<void()> cancel_;
  std::atomic<bool> queued_{false};

  static std::shared_ptr<Target> makeTarget(EngineSignal* signal) {
    auto target = std::make_shared<Target>();
    target->signal = signal;
    return target;
  }
};

}  // namespace tarnwick::ui
