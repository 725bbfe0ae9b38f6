// PooledIndexStore: a body index store that a loaded dictionary keeps for its look-ups without
// holding its SQLite connection (one to three descriptors: the file, its "-wal" and "-shm")
// open for as long as it is loaded.
//
// The open store goes to one process-wide pool (base/recently_used_pool.h) that keeps at most
// IndexStorePool::capacity() stores open, the least recently used closed first; a store in use
// stays open until that use ends. A use whose store was closed opens the file again by its path,
// in the mode it was first opened in, and only while it is still the file that was first opened
// (same device and inode): a file removed or replaced since is refused with a clear error, so a
// look-up on it fails alone and never reads another file's rows. A store without a file (in
// memory) is held as it is.
//
// Threading: get() may be called from any thread; the store it gives serialises its own
// queries. Not copyable or movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "indexes/dictionary_index_store.h"

namespace tarnwick::library {

class IndexStorePool {
 public:
  // Three descriptors per store at most: the pool holds about 48.
  static constexpr std::size_t kDefaultCapacity = 16;
  // Stores held open by the pool now (for tests and benchmarks).
  static std::size_t openCount() noexcept;
  // Stores opened again because the pool had closed them (for tests and benchmarks).
  static std::uint64_t reopenCount() noexcept;
  static std::size_t capacity() noexcept;
  // At least 1; closes the least recently used stores beyond it. For tests and benchmarks.
  static void setCapacity(std::size_t capacity) noexcept;
};

// The error of a use whose file was removed or replaced after the store was first opened.
class IndexStoreGone : public base::Error {
 public:
  explicit IndexStoreGone(const std::filesystem::path& path);
};

class PooledIndexStore {
 public:
  // Takes the opened `store` into the pool.
  explicit PooledIndexStore(std::shared_ptr<DictionaryIndexStore> store);
  ~PooledIndexStore();
  PooledIndexStore(const PooledIndexStore&) = delete;
  PooledIndexStore& operator=(const PooledIndexStore&) = delete;

  // The open store, opened again when the pool closed it. Throws IndexStoreGone when the file
  // is no longer the one first opened, else what opening the store throws
  // (sqlite::SQLiteError, base::Error).
  std::shared_ptr<DictionaryIndexStore> get() const;

 private:
  std::filesystem::path path_;
  sqlite::OpenMode mode_ = sqlite::OpenMode::readOnly;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t id_ = 0;                         // the pool's key; 0 for a store held as it is
  std::shared_ptr<DictionaryIndexStore> held_;   // a store without a file
  mutable std::mutex reopening_;                 // one opening at a time per store
};

}  // namespace tarnwick::library
