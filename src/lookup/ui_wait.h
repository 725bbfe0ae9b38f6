// waitOnUi: a pool thread's blocking wait for work that must start on the UI executor and
// answers through a callback there (the index coordinator's searches, the view model's library
// work). Used to turn such a callback API into the blocking "call from the pool" form.
//
// `start` is posted to the UI executor and given a completion; the calling pool thread waits
// until the completion is called, the stop token is requested, or the work is abandoned (the
// posted job destroyed unrun, or every copy of the completion dropped without a call). Only the
// first call of the completion counts. Returns the value, or nothing when stopped or abandoned.
//
// Called on the UI executor's thread it cannot wait for itself: it gives nothing at once (and
// logs it), rather than hang the interface.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "runtime/log.h"
#include "runtime/ui_executor.h"

namespace tarnwick::lookup {

namespace detail {
template <class T>
struct WaitSlot {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<T> value;
  bool ended = false;
};

// Ends the wait when the last holder lets go without having answered.
template <class T>
struct WaitCompletion {
  std::shared_ptr<WaitSlot<T>> slot;
  explicit WaitCompletion(std::shared_ptr<WaitSlot<T>> s) : slot(std::move(s)) {}
  WaitCompletion(const WaitCompletion&) = delete;
  WaitCompletion& operator=(const WaitCompletion&) = delete;
  ~WaitCompletion() {
    std::lock_guard lock(slot->mutex);
    slot->ended = true;
    slot->changed.notify_all();
  }
  void answer(T value) {
    std::lock_guard lock(slot->mutex);
    if (!slot->value && !slot->ended) slot->value = std::move(value);
    slot->changed.notify_all();
  }
};
}  // namespace detail

template <class T>
std::optional<T> waitOnUi(runtime::UiExecutor& ui, std::function<void(std::function<void(T)>)> start,
                          std::stop_token stop) {
  if (ui.isCurrent()) {
    runtime::Logger("org.tarnwick.lookup", "wait").error("a wait for the UI executor was asked on it; answered with nothing");
    return std::nullopt;
  }
  auto slot = std::make_shared<detail::WaitSlot<T>>();
  {
    auto completion = std::make_shared<detail::WaitCompletion<T>>(slot);
    ui.post([completion, start = std::move(start)]() mutable {
      start([completion](T value) { completion->answer(std::move(value)); });
    });
  }
  std::unique_lock lock(slot->mutex);
  slot->changed.wait(lock, stop, [&] { return slot->value.has_value() || slot->ended; });
  return std::move(slot->value);
}

}  // namespace tarnwick::lookup
