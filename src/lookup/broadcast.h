// Broadcast<T>: a stream of values from one UI-executor object to its listeners — every value
// published reaches every listener, in order, also a value equal to the one before (unlike
// runtime::Observable, which skips repeats). Nothing is buffered: a value published while no
// one listens is gone, so a stream nobody reads keeps nothing alive. finish() ends it for good.
//
// Threading: publish, listen and finish on the owner's executor. The returned Subscription
// unsubscribes when destroyed (from any thread; see runtime/observable.h).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/observable.h"

namespace tarnwick::lookup {

template <class T>
class Broadcast {
 public:
  using Listener = std::function<void(const T&)>;

  [[nodiscard]] runtime::Subscription listen(Listener listener) {
    auto entry = std::make_shared<Entry>();
    entry->slot = std::make_shared<runtime::Subscription::Slot>();
    entry->listener = std::move(listener);
    if (!finished_) entries_.push_back(entry);
    else entry->slot->active.store(false);
    return runtime::Subscription(entry->slot);
  }

  void publish(const T& value) {
    if (finished_) return;
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->slot->active.load(); });
    const auto entries = entries_;
    for (const auto& entry : entries) {
      std::lock_guard lock(entry->slot->mutex);
      if (entry->slot->active.load()) entry->listener(value);
    }
  }

  void finish() {
    finished_ = true;
    entries_.clear();
  }
  bool isFinished() const { return finished_; }

 private:
  struct Entry {
    std::shared_ptr<runtime::Subscription::Slot> slot;
    Listener listener;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  bool finished_ = false;
};

}  // namespace tarnwick::lookup
