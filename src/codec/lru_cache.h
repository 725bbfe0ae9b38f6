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
// Bounds: at most `capacity` entries and, when a byte budget is given, at most that many
// bytes of values (a value's bytes are its size() — through the pointer for a shared_ptr —,
// or 0 for values without a size). A value larger than the whole budget is not cached, so a
// hostile file cannot pin memory through a few huge blocks.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarnwick::codec {

namespace detail {
template <typename T>
std::int64_t cachedBytes(const T& value) {
  if constexpr (requires { value->size(); }) {
    return value ? static_cast<std::int64_t>(value->size()) : 0;
  } else if constexpr (requires { value.size(); }) {
    return static_cast<std::int64_t>(value.size());
  } else {
    return 0;
  }
}
}  // namespace detail

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LRUCache {
 public:
  // REQUIRES: capacity >= 1 (a smaller capacity is taken as 1).
  explicit LRUCache(std::int64_t capacity, std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max())
      : capacity_(capacity < 1 ? 1 : capacity), maxBytes_(maxBytes < 0 ? 0 : maxBytes) {}
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  std::int64_t capacity() const noexcept { return capacity_; }
  std::int64_t maxBytes() const noexcept { return maxBytes_; }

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
    const std::int64_t bytes = detail::cachedBytes(value);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      bytes_ -= detail::cachedBytes(it->second.first);
      order_.erase(it->second.second);
      map_.erase(it);
    }
    if (bytes > maxBytes_) return;
    while (!order_.empty() &&
           (static_cast<std::int64_t>(map_.size()) >= capacity_ || bytes_ > maxBytes_ - bytes)) {
      auto oldest = map_.find(order_.front());
      bytes_ -= detail::cachedBytes(oldest->second.first);
      map_.erase(oldest);
      order_.pop_front();
    }
    order_.push_back(key);
    map_.emplace(key, std::make_pair(std::move(value), std::prev(order_.end())));
    bytes_ += bytes;
  }

  // How many values, and how many bytes of values, are held now.
  std::int64_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::int64_t>(map_.size());
  }
  std::int64_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  using Order = std::list<Key>;

  // Moves a key to the most recently used end. REQUIRES: lock held.
  void touch(typename Order::iterator position) {
    order_.splice(order_.end(), order_, position);
  }

  const std::int64_t capacity_;
  const std::int64_t maxBytes_;
  std::mutex mutex_;
  std::int64_t bytes_ = 0;
  std::unordered_map<Key, std::pair<Value, typename Order::iterator>, Hash> map_;
  Order order_;  // least recently used first
};

}  // namespace tarnwick::codec
