#include "indexes/pooled_index_store.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "base/recently_used_pool.h"

namespace tarnwick::library {
namespace {

using Pool = base::RecentlyUsedPool<DictionaryIndexStore>;

// Never destroyed: sources held by objects that outlive static destruction still find it.
Pool& pool() {
  static Pool* const shared = new Pool(IndexStorePool::kDefaultCapacity);
  return *shared;
}

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// The regular file at `path` (its final link not followed, as SQLite opens it); nothing else.
std::optional<Identity> identityOf(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::size_t IndexStorePool::openCount() noexcept {
  try {
    return pool().size();
  } catch (...) {
    return 0;
  }
}
std::uint64_t IndexStorePool::reopenCount() noexcept { return pool().reopens.load(std::memory_order_relaxed); }
std::size_t IndexStorePool::capacity() noexcept {
  try {
    return pool().capacity();
  } catch (...) {
    return kDefaultCapacity;
  }
}
void IndexStorePool::setCapacity(std::size_t capacity) noexcept {
  try {
    pool().setCapacity(capacity);
  } catch (...) {
  }
}

IndexStoreGone::IndexStoreGone(const std::filesystem::path& path)
    : base::Error(base::ErrorCategory::notFound, "the index file " + path.string() + " was removed or replaced",
                  Details{path, std::nullopt, nullptr}) {}

PooledIndexStore::PooledIndexStore(std::shared_ptr<DictionaryIndexStore> store) {
  const std::optional<Identity> identity = store->path().empty() ? std::nullopt : identityOf(store->path());
  if (!identity) {
    // In memory, or a file that is already gone: nothing to open again, held as it is.
    held_ = std::move(store);
    return;
  }
  path_ = store->path();
  mode_ = store->database().isReadOnly() ? sqlite::OpenMode::readOnly : sqlite::OpenMode::readWrite;
  device_ = identity->device;
  inode_ = identity->inode;
  id_ = pool().newID();
  pool().put(id_, std::move(store));
}

PooledIndexStore::~PooledIndexStore() {
  if (id_ == 0) return;
  try {
    pool().forget(id_);
  } catch (...) {
    // a lock that cannot be taken: the pool closes the store when it is trimmed
  }
}

std::shared_ptr<DictionaryIndexStore> PooledIndexStore::get() const {
  if (id_ == 0) return held_;
  if (auto store = pool().find(id_)) return store;
  const std::lock_guard lock(reopening_);
  if (auto store = pool().find(id_)) return store;  // another thread opened it meanwhile
  const Identity first{device_, inode_};
  if (identityOf(path_) != first) throw IndexStoreGone(path_);
  auto store = std::make_shared<DictionaryIndexStore>(path_, mode_);
  // Asked again once it is open: the file may have been replaced while it was being opened.
  if (identityOf(path_) != first) throw IndexStoreGone(path_);
  pool().reopens.fetch_add(1, std::memory_order_relaxed);
  pool().put(id_, store);
  return store;
}

}  // namespace tarnwick::library
