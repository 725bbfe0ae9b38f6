// The process-wide cache of decoded blocks (dictzip chunks, Slob bins, ZIM clusters, MDict
// record blocks, decoded articles …), under one byte budget for the whole process: a library of
// 40 open dictionaries holds at most `byteBudget()` bytes of decoded blocks in all, and the
// blocks of the dictionaries in use push out those of the idle ones.
//
// Readers do not use BlockStore directly: each holds a BlockCache<T>, a handle with an owner
// number of its own, whose entries leave the store when the handle is destroyed. Keys are the
// reader's own block numbers (any integer up to 64 bits).
//
// Threading: every operation takes the store's lock for itself only; callers decode a missing
// block outside the lock and insert it afterwards (two threads that miss the same block both
// decode it; the later insert stands). Values are std::shared_ptr<const T>: a hit shares the
// block, never copies it, and an evicted block lives on while a reader still holds it.
// Bounds: a block larger than a quarter of the budget is not kept (a hostile file cannot pin
// the budget through one huge block).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tarnwick::codec {

class BlockStore {
 public:
  static constexpr std::int64_t kDefaultByteBudget = 256ll * 1024 * 1024;

  explicit BlockStore(std::int64_t byteBudget = kDefaultByteBudget);
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  // The store every reader uses unless a test injects its own.
  static BlockStore& process();

  // The budget in force: the one set, or the smallest cap held when that is lower.
  std::int64_t byteBudget() const;
  // A smaller budget evicts at once, least recently used first.
  void setByteBudget(std::int64_t bytes);

  // While it lives, the budget is at most `bytes` (the smallest of the caps held); when the last
  // cap ends, the budget set comes back. A task that reads every block once (an index build
  // reading every article) holds one, so that the blocks it will not read again do not fill the
  // whole budget on top of its own tables.
  class Cap {
   public:
    Cap(BlockStore& store, std::int64_t bytes);
    ~Cap();
    Cap(const Cap&) = delete;
    Cap& operator=(const Cap&) = delete;

   private:
    BlockStore& store_;
    std::int64_t bytes_;
  };
  std::int64_t bytes() const;
  std::int64_t count() const;

  std::uint64_t newOwner() noexcept { return nextOwner_.fetch_add(1, std::memory_order_relaxed); }

  std::shared_ptr<const void> find(std::uint64_t owner, std::uint64_t key);
  void insert(std::uint64_t owner, std::uint64_t key, std::shared_ptr<const void> value, std::int64_t bytes);
  void eraseOwner(std::uint64_t owner);

 private:
  struct Key {
    std::uint64_t owner;
    std::uint64_t key;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<std::uint64_t>()(k.owner * 0x9E3779B97F4A7C15ull ^ k.key);
    }
  };
  struct Slot {
    Key key;
    std::shared_ptr<const void> value;
    std::int64_t bytes;
  };
  using Order = std::list<Slot>;  // least recently used first

  void evictUntilWithin(std::int64_t budget);  // REQUIRES: lock held
  void applyBudget();                          // REQUIRES: lock held

  mutable std::mutex mutex_;
  std::int64_t budget_;      // in force
  std::int64_t budgetSet_;   // as set, without the caps
  std::multiset<std::int64_t> caps_;
  std::int64_t bytes_ = 0;
  Order order_;
  std::unordered_map<Key, Order::iterator, KeyHash> map_;
  std::atomic<std::uint64_t> nextOwner_{1};
};

// One reader's view of a BlockStore. Movable, not copyable; safe from several threads at once.
template <class T>
class BlockCache {
 public:
  explicit BlockCache(BlockStore& store = BlockStore::process()) : store_(&store), owner_(store.newOwner()) {}
  ~BlockCache() {
    if (store_ != nullptr) store_->eraseOwner(owner_);
  }
  BlockCache(BlockCache&& other) noexcept : store_(other.store_), owner_(other.owner_) { other.store_ = nullptr; }
  BlockCache& operator=(BlockCache&&) = delete;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  std::shared_ptr<const T> valueFor(std::uint64_t key) const {
    return std::static_pointer_cast<const T>(store_->find(owner_, key));
  }
  // `bytes` is what the block costs the budget (its decoded size).
  void insert(std::shared_ptr<const T> value, std::uint64_t key, std::int64_t bytes) const {
    store_->insert(owner_, key, std::move(value), bytes);
  }
  BlockStore& store() const noexcept { return *store_; }

 private:
  BlockStore* store_;
  std::uint64_t owner_;
};

}  // namespace tarnwick::codec
