// A small thread-safe cache of recently decoded blocks with least-recently-used
// eviction (dictzip chunks, Slob bins, ZIM clusters, articles).
//
// Threading: every operation takes the cache's own lock for itself only. Callers
// decode a missing value outside the lock and insert it afterwards, so two
// threads that miss the same key both decode it and the later insert stands.
// Values are handed out by copy: use a cheap-to-copy value such as
// std::shared_ptr<const Bytes> so that a hit shares the cached block.
// Ownership: a reader creates one cache when it opens and shares it (by
// std::shared_ptr) between its copies.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarnwick::codec {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LRUCache {
 public:
  // REQUIRES: capacity >= 1 (a smaller capacity is taken as 1).
  explicit LRUCache(std::int64_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  std::int64_t capacity() const noexcept { return capacity_; }

  // The cached value, or nothing. A hit makes the key the most recently used;
  // a miss changes nothing.
  std::optional<Value> valueFor(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    touch(it->second.second);
    return it->second.first;
  }

  // Stores `value` under `key` (replacing an older value) and makes the key the
  // most recently used; a new key evicts the least recently used one when the
  // cache is full.
  void insert(Value value, const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      it->second.first = std::move(value);
      touch(it->second.second);
      return;
    }
    if (static_cast<std::int64_t>(map_.size()) >= capacity_ && !order_.empty()) {
      map_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    map_.emplace(key, std::make_pair(std::move(value), std::prev(order_.end())));
  }

 private:
  using Order = std::list<Key>;

  // Moves a key to the most recently used end. REQUIRES: lock held.
  void touch(typename Order::iterator position) {
    order_.splice(order_.end(), order_, position);
  }

  const std::int64_t capacity_;
  std::mutex mutex_;
  std::unordered_map<Key, std::pair<Value, typename Order::iterator>, Hash> map_;
  Order order_;  // least recently used first
};

}  // namespace tarnwick::codec
