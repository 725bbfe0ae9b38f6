// Observable<T>: a published value with subscribers, and Subscription, the token that keeps one
// subscriber registered.
//
// subscribe() calls the subscriber once at once, on the subscribing thread, with the current
// value; afterwards it is called on the publisher's thread, inside set(), with every value that
// differs from the one before. Destroying or cancelling the Subscription unsubscribes: once
// that returns, the subscriber is not running (unless the call comes from inside it) and is never
// called again. Observable and Subscription may be destroyed in any order. Thread-safe; values
// published from one thread reach each subscriber in the order published.
//
// REQUIRES: T is copyable and equality-comparable.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick::runtime {

class Subscription {
 public:
  Subscription() = default;
  ~Subscription() { cancel(); }
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void cancel() {
    if (auto slot = std::exchange(slot_, nullptr)) {
      std::lock_guard lock(slot->mutex);
      slot->active.store(false);
    }
  }

  struct Slot {
    std::recursive_mutex mutex;  // held while the subscriber runs; recursive for self-cancelling
    std::atomic<bool> active{true};  // written under `mutex`; read without it for pruning
  };
  explicit Subscription(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

 private:
  std::shared_ptr<Slot> slot_;
};

template <class T>
class Observable {
 public:
  using Subscriber = std::function<void(const T&)>;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Stores `value`; when it differs from the current one, calls every subscriber with it.
  void set(T value) {
    std::vector<std::shared_ptr<Entry>> entries;
    {
      std::lock_guard lock(mutex_);
      if (value_ == value) return;
      value_ = value;
      prune();
      entries = entries_;
    }
    for (auto& entry : entries) entry->call(value);
  }

  [[nodiscard]] Subscription subscribe(Subscriber subscriber) {
    auto entry = std::make_shared<Entry>();
    entry->slot = std::make_shared<Subscription::Slot>();
    entry->subscriber = std::move(subscriber);
    T current;
    {
      std::lock_guard lock(mutex_);
      prune();
      entries_.push_back(entry);
      current = value_;
    }
    entry->call(current);
    return Subscription(entry->slot);
  }

 private:
  struct Entry {
    std::shared_ptr<Subscription::Slot> slot;
    Subscriber subscriber;
    void call(const T& value) {
      std::lock_guard lock(slot->mutex);
      if (slot->active.load()) subscriber(value);
    }
  };

  void prune() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& entry) { return !entry->slot->active.load(); });
  }

  mutable std::mutex mutex_;
  T value_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace tarnwick::runtime
