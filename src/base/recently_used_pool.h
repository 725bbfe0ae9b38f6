// RecentlyUsedPool: open things kept by key for a whole process, the least recently used let go
// first beyond a capacity. base::PooledFile keeps its descriptors in one, the index-backed
// dictionaries their SQLite connections in another (indexes/pooled_index_store.h).
//
// A holder takes a key (newID), puts what it opened under it, finds it again at each use and
// forgets it when it goes; a value that is not found was let go and is opened again by its
// holder. Values are shared: one that is let go while a user still holds it stays open until
// that use ends, so nothing in use is ever closed under its user. Values let go are destroyed
// outside the lock.
//
// Threading: every member is thread-safe.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick::base {

template <class Value>
class RecentlyUsedPool {
 public:
  explicit RecentlyUsedPool(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}
  RecentlyUsedPool(const RecentlyUsedPool&) = delete;
  RecentlyUsedPool& operator=(const RecentlyUsedPool&) = delete;

  // A key never handed out before (never 0).
  std::uint64_t newID() noexcept { return nextID_.fetch_add(1, std::memory_order_relaxed); }

  // The value kept under `id`, now the most recently used; nothing when it was let go.
  std::shared_ptr<Value> find(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    const auto slot = slots_.find(id);
    if (slot == slots_.end()) return nullptr;
    order_.splice(order_.begin(), order_, slot->second.at);
    return slot->second.value;
  }

  // Keeps `value` under `id` as the most recently used (replacing what it kept there), letting go
  // of the least recently used beyond the capacity.
  void put(std::uint64_t id, std::shared_ptr<Value> value) {
    std::vector<std::shared_ptr<Value>> closing;  // destroyed after the lock is released
    const std::lock_guard lock(mutex_);
    if (const auto slot = slots_.find(id); slot != slots_.end()) {
      closing.push_back(std::exchange(slot->second.value, std::move(value)));
      order_.splice(order_.begin(), order_, slot->second.at);
      return;
    }
    order_.push_front(id);
    slots_.emplace(id, Slot{std::move(value), order_.begin()});
    trimTo(capacity_, closing);
  }

  void forget(std::uint64_t id) {
    std::shared_ptr<Value> closing;
    const std::lock_guard lock(mutex_);
    const auto slot = slots_.find(id);
    if (slot == slots_.end()) return;
    closing = std::move(slot->second.value);
    order_.erase(slot->second.at);
    slots_.erase(slot);
  }

  // Lets go of the least recently used half (the process ran out of descriptors).
  void shed() {
    std::vector<std::shared_ptr<Value>> closing;
    const std::lock_guard lock(mutex_);
    trimTo(slots_.size() / 2, closing);
  }

  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return slots_.size();
  }
  std::size_t capacity() {
    const std::lock_guard lock(mutex_);
    return capacity_;
  }
  // At least 1; lets go of the least recently used beyond it.
  void setCapacity(std::size_t capacity) {
    std::vector<std::shared_ptr<Value>> closing;
    const std::lock_guard lock(mutex_);
    capacity_ = std::max<std::size_t>(capacity, 1);
    trimTo(capacity_, closing);
  }

  // Values opened again because the pool had let them go (kept by the holders, for tests and
  // benchmarks).
  std::atomic<std::uint64_t> reopens{0};

 private:
  struct Slot {
    std::shared_ptr<Value> value;
    typename std::list<std::uint64_t>::iterator at;
  };
  void trimTo(std::size_t count, std::vector<std::shared_ptr<Value>>& closing) {
    while (slots_.size() > count) {
      const auto slot = slots_.find(order_.back());
      closing.push_back(std::move(slot->second.value));
      slots_.erase(slot);
      order_.pop_back();
    }
  }

  std::mutex mutex_;
  std::list<std::uint64_t> order_;  // the most recently used first
  std::unordered_map<std::uint64_t, Slot> slots_;
  std::size_t capacity_;
  std::atomic<std::uint64_t> nextID_{1};
};

}  // namespace tarnwick::base
