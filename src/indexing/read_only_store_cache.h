// ReadOnlyStoreCache: index files kept open read-only between searches, so that a near-word
// query does not open, check and close each trigram and phonetic file every time.
//
// A search leases a store for one file (an idle one, else a freshly opened one) and hands it
// back when it is done; a store is used by one search at a time. A file whose path is held in
// the index write gate (being written) is never opened and never served from the cache.
// `forget(folder)` drops every store of the files in `folder`: the coordinator calls it before
// it deletes, and when a build starts or ends on, a folder; a lease taken before it is closed
// when handed back instead of being kept. As a guard against changes made outside the
// coordinator, a kept store is served only while its file has the same device, inode, size and
// modification time as when it was opened.
//
// Bounds: at most kIdlePerFile idle stores per file and kIdleTotal in all (the least recently
// returned go first). Threading: every member is thread-safe; opening happens outside the lock.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexes/index_write_gate.h"

namespace tarnwick::indexing {

template <class Store>
class ReadOnlyStoreCache {
 public:
  static constexpr std::size_t kIdlePerFile = 2;
  static constexpr std::size_t kIdleTotal = 64;

  // Opens `file` read-only; throws when it cannot.
  using Opener = std::function<std::unique_ptr<Store>(const std::filesystem::path& file)>;

  class Lease {
   public:
    Lease() = default;
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        giveBack();
        cache_ = std::move(other.cache_);
        store_ = std::move(other.store_);
        file_ = std::move(other.file_);
        epoch_ = other.epoch_;
        identity_ = other.identity_;
      }
      return *this;
    }
    ~Lease() { giveBack(); }

    explicit operator bool() const noexcept { return store_ != nullptr; }
    Store* get() const noexcept { return store_.get(); }
    Store* operator->() const noexcept { return store_.get(); }

    // The store is not handed back (a query on it failed).
    void discard() noexcept { store_.reset(); }

   private:
    friend class ReadOnlyStoreCache;
    void giveBack() noexcept {
      if (store_ && cache_) cache_->giveBack(file_, epoch_, identity_, std::move(store_));
      store_.reset();
    }

    ReadOnlyStoreCache* cache_ = nullptr;
    std::unique_ptr<Store> store_;
    std::string file_;
    std::uint64_t epoch_ = 0;
    struct Identity {
      std::uint64_t device = 0, inode = 0;
      std::int64_t size = -1, modifiedSeconds = 0, modifiedNanoseconds = 0;
      bool operator==(const Identity&) const = default;
    } identity_;
  };

  explicit ReadOnlyStoreCache(Opener opener) : opener_(std::move(opener)) {}
  ReadOnlyStoreCache(const ReadOnlyStoreCache&) = delete;
  ReadOnlyStoreCache& operator=(const ReadOnlyStoreCache&) = delete;

  // A store over `file`, or an empty lease when the file is being written, is no regular file
  // or cannot be opened. Never throws. The lease must not outlive the cache.
  Lease lease(const std::filesystem::path& file) {
    Lease result;
    const std::string key = file.string();
    if (library::IndexWriteGate::shared().isHeld(key)) return result;
    const auto identity = identityOf(key);
    if (!identity) return result;
    std::uint64_t epoch = 0;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      epoch = slot.epoch;
      while (!slot.idle.empty()) {
        Idle idle = std::move(slot.idle.back());
        slot.idle.pop_back();
        --idleCount_;
        if (idle.identity == *identity) {
          ++hits_;
          result.store_ = std::move(idle.store);
          break;
        }
      }
    }
    if (!result.store_) {
      try {
        result.store_ = opener_(file);
      } catch (...) {
        return Lease{};
      }
      if (!result.store_) return result;
      std::lock_guard lock(mutex_);
      ++opens_;
    }
    result.cache_ = this;
    result.file_ = key;
    result.epoch_ = epoch;
    result.identity_ = *identity;
    return result;
  }

  // Drops every kept store of a file directly in `folder`; leases out now are closed when they
  // come back.
  void forget(const std::filesystem::path& folder) {
    std::vector<Idle> closing;  // closed outside the lock
    {
      std::lock_guard lock(mutex_);
      for (auto& [key, slot] : slots_) {
        if (std::filesystem::path(key).parent_path() != folder) continue;
        slot.epoch = ++epochs_;
        idleCount_ -= slot.idle.size();
        for (Idle& idle : slot.idle) closing.push_back(std::move(idle));
        slot.idle.clear();
      }
    }
  }

  // Drops every kept store.
  void forgetAll() {
    std::vector<Idle> closing;
    {
      std::lock_guard lock(mutex_);
      for (auto& [key, slot] : slots_) {
        slot.epoch = ++epochs_;
        for (Idle& idle : slot.idle) closing.push_back(std::move(idle));
        slot.idle.clear();
      }
      idleCount_ = 0;
    }
  }

  // For tests: files opened so far, leases served from kept stores, stores kept now.
  std::size_t opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  std::size_t hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  std::size_t idle() const {
    std::lock_guard lock(mutex_);
    return idleCount_;
  }

 private:
  using Identity = typename Lease::Identity;
  struct Idle {
    std::unique_ptr<Store> store;
    Identity identity;
    std::uint64_t returned = 0;
  };
  struct Slot {
    std::uint64_t epoch = 0;
    std::vector<Idle> idle;
  };

  static std::optional<Identity> identityOf(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    Identity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::int64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return identity;
  }

  void giveBack(const std::string& file, std::uint64_t epoch, const Identity& identity,
                std::unique_ptr<Store> store) noexcept {
    std::unique_ptr<Store> closing;  // closed outside the lock
    std::vector<Idle> evicted;
    try {
      std::lock_guard lock(mutex_);
      const auto found = slots_.find(file);
      if (found == slots_.end() || found->second.epoch != epoch || found->second.idle.size() >= kIdlePerFile ||
          library::IndexWriteGate::shared().isHeld(file)) {
        closing = std::move(store);
        return;
      }
      found->second.idle.push_back(Idle{std::move(store), identity, ++returns_});
      ++idleCount_;
      while (idleCount_ > kIdleTotal) {
        // The least recently returned store goes.
        Slot* oldestSlot = nullptr;
        std::size_t oldestAt = 0;
        for (auto& [key, slot] : slots_) {
          for (std::size_t i = 0; i < slot.idle.size(); ++i) {
            if (!oldestSlot || slot.idle[i].returned < oldestSlot->idle[oldestAt].returned) {
              oldestSlot = &slot;
              oldestAt = i;
            }
          }
        }
        if (!oldestSlot) break;
        evicted.push_back(std::move(oldestSlot->idle[oldestAt]));
        oldestSlot->idle.erase(oldestSlot->idle.begin() + static_cast<std::ptrdiff_t>(oldestAt));
        --idleCount_;
      }
    } catch (...) {
      // Kept nothing: the store is closed.
    }
  }

  Opener opener_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
  std::uint64_t epochs_ = 0;
  std::uint64_t returns_ = 0;
  std::size_t idleCount_ = 0;
  std::size_t opens_ = 0;
  std::size_t hits_ = 0;
};

}  // namespace tarnwick::indexing
