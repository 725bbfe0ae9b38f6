#include "indexes/pooled_index_store.h"

#include <optional>
#include <utility>

#include "base/recently_used_pool.h"
#include "indexes/checkpointed_build.h"

namespace tarnwick::library {
namespace {

using Pool = base::RecentlyUsedPool<DictionaryIndexStore>;

// Never destroyed: sources held by objects that outlive static destruction still find it.
Pool& pool() {
  static Pool* const shared = new Pool(IndexStorePool::kDefaultCapacity);
  return *shared;
}

// The regular file at `path` (its final link not followed, as SQLite opens it); nothing else.
std::optional<PooledIndexStore::FileStamp> stampOf(const std::filesystem::path& path) noexcept {
  return base::FileStamp::ofEntry(path);
}

// The identity the open store's file states, when it is a complete build that holds all its
// pages and lies in its own folder; nothing otherwise (or when it cannot be read). A complete
// build that a look-up has since marked damaged keeps its identity: the mark is the store's own
// write (settled into the file at once, so the file's stamp moves under the open store), and
// its rows stay sealed.
std::optional<PooledIndexStore::Identity> identityOf(DictionaryIndexStore& store) noexcept {
  try {
    return store.database().read([&](sqlite::Connection& c) -> std::optional<PooledIndexStore::Identity> {
      const std::optional<std::string> state = readMeta(c, MetaKey::buildState);
      if (state != std::optional<std::string>(kBuildStateComplete) &&
          state != std::optional<std::string>(kBuildStateDamaged)) {
        return std::nullopt;
      }
      if (!databaseHoldsItsPages(c, store.path()) || !liesInItsOwnFolder(c, store.path())) return std::nullopt;
      PooledIndexStore::Identity identity;
      identity.indexVersion = readMeta(c, MetaKey::indexVersion);
      identity.foldVersion = readMeta(c, MetaKey::foldVersion);
      identity.indexKey = readMeta(c, MetaKey::indexKey);
      identity.fingerprint = readMeta(c, MetaKey::sourceFingerprint);
      identity.hash = readMeta(c, MetaKey::sourceHash);
      return identity;
    });
  } catch (...) {
    return std::nullopt;
  }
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
    : base::Error(base::ErrorCategory::notFound,
                  "the index file " + path.string() + " was removed or replaced by one that is not this dictionary's",
                  Details{path, std::nullopt, nullptr}) {}

PooledIndexStore::PooledIndexStore(std::shared_ptr<DictionaryIndexStore> store) {
  const std::optional<FileStamp> stamp = store->path().empty() ? std::nullopt : stampOf(store->path());
  if (!stamp) {
    // In memory, or a file that is already gone: nothing to open again, held as it is.
    held_ = std::move(store);
    return;
  }
  path_ = store->path();
  mode_ = store->database().isReadOnly() ? sqlite::OpenMode::readOnly : sqlite::OpenMode::readWrite;
  identity_ = identityOf(*store);
  seen_ = *stamp;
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
  const std::lock_guard lock(reopening_);
  const std::optional<FileStamp> before = stampOf(path_);
  if (!before) throw IndexStoreGone(path_);
  auto kept = pool().find(id_);
  if (kept && *before == seen_) return kept;
  // Closed by the pool, or the file changed under the open store (our own writes reach the file
  // when the pool closes a store; anyone else's at any time): opened anew, creating nothing, and
  // used only when it proves to be the index the store first opened.
  if (kept) pool().forget(id_);
  const bool unchanged = *before == seen_;
  if (before->size == 0 || (!unchanged && !identity_)) throw IndexStoreGone(path_);
  std::shared_ptr<DictionaryIndexStore> store;
  try {
    store = std::make_shared<DictionaryIndexStore>(path_, mode_);
  } catch (...) {
    // A changed file that does not even open as our schema is not the index first opened; the
    // file first opened failing to open again says why.
    if (!unchanged) throw IndexStoreGone(path_);
    throw;
  }
  if (identity_ && identityOf(*store) != identity_) throw IndexStoreGone(path_);
  // Asked again once it is open: the file may have been replaced while it was being checked.
  if (stampOf(path_) != before) throw IndexStoreGone(path_);
  seen_ = *before;
  pool().reopens.fetch_add(1, std::memory_order_relaxed);
  pool().put(id_, store);
  return store;
}

}  // namespace tarnwick::library
