/*
 * Shares values under an owner and key within a byte budget, dropping the least recently used
 * first. order_ runs from oldest to newest, map_ points into it and bytes_ sums its slots, so all
 * three change together under mutex_. applyBudget and evictUntilWithin take no lock: their callers
 * hold it.
 */
#include "codec/block_cache.h"

#include <algorithm>

namespace tarnwick::codec {

BlockStore::BlockStore(std::int64_t byteBudget)
    : budget_(byteBudget < 0 ? 0 : byteBudget), budgetSet_(budget_) {}

BlockStore& BlockStore::process() {
  // Never destroyed: jobs on the pools use it until their threads are joined, which at exit may
  // come after the statics' teardown.
  static BlockStore& store = *new BlockStore;
  return store;
}

std::int64_t BlockStore::byteBudget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

void BlockStore::setByteBudget(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  budgetSet_ = bytes < 0 ? 0 : bytes;
  applyBudget();
}

void BlockStore::applyBudget() {
  // A set budget of 100 under a cap of 40 gives 40; when the last cap goes, 100 returns.
  budget_ = caps_.empty() ? budgetSet_ : std::min(budgetSet_, *caps_.begin());
  evictUntilWithin(budget_);
}

BlockStore::Cap::Cap(BlockStore& store, std::int64_t bytes) : store_(store), bytes_(bytes < 0 ? 0 : bytes) {
  std::lock_guard lock(store_.mutex_);
  store_.caps_.insert(bytes_);
  store_.applyBudget();
}

BlockStore::Cap::~Cap() {
  std::lock_guard lock(store_.mutex_);
  store_.caps_.erase(store_.caps_.find(bytes_));
  store_.applyBudget();
}

std::int64_t BlockStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::int64_t BlockStore::count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(map_.size());
}

std::shared_ptr<const void> BlockStore::find(std::uint64_t owner, std::uint64_t key) {
  std::lock_guard lock(mutex_);
  const auto it = map_.find(Key{owner, key});
  if (it == map_.end()) return nullptr;
  // splice moves the node without invalidating the iterator in map_.
  order_.splice(order_.end(), order_, it->second);
  return it->second->value;
}

void BlockStore::insert(std::uint64_t owner, std::uint64_t key, std::shared_ptr<const void> value,
                        std::int64_t bytes) {
  if (!value) return;
  if (bytes < 0) bytes = 0;
  std::shared_ptr<const void> released;  // dropped outside the lock
  std::lock_guard lock(mutex_);
  const Key k{owner, key};
  if (const auto it = map_.find(k); it != map_.end()) {
    bytes_ -= it->second->bytes;
    released = std::move(it->second->value);
    order_.erase(it->second);
    map_.erase(it);
  }
  // With a budget of 100, 25 bytes are kept and 26 are not; the key's former value is gone either
  // way.
  if (bytes > budget_ / 4) return;
  // Room is made first, so the total stays within the budget after the insertion.
  evictUntilWithin(budget_ - bytes);
  order_.push_back(Slot{k, std::move(value), bytes});
  map_.emplace(k, std::prev(order_.end()));
  bytes_ += bytes;
}

void BlockStore::eraseOwner(std::uint64_t owner) {
  // Outlives the inner scope, so the values are released after the mutex.
  Order dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = order_.begin(); it != order_.end();) {
      auto next = std::next(it);
      if (it->key.owner == owner) {
        bytes_ -= it->bytes;
        map_.erase(it->key);
        dropped.splice(dropped.end(), order_, it);
      }
      it = next;
    }
  }
}

void BlockStore::evictUntilWithin(std::int64_t budget) {
  while (!order_.empty() && bytes_ > budget) {
    auto& oldest = order_.front();
    bytes_ -= oldest.bytes;
    // Must precede pop_front, which destroys the slot `oldest` refers to.
    map_.erase(oldest.key);
    order_.pop_front();
  }
}

}  // namespace tarnwick::codec
