// PooledIndexStore: a body index store that a loaded dictionary keeps for its look-ups without
// holding its SQLite connection (one to three descriptors: the file, its "-wal" and "-shm")
// open for as long as it is loaded.
//
// The open store goes to one process-wide pool (base/recently_used_pool.h) that keeps at most
// IndexStorePool::capacity() stores open, the least recently used closed first; a store in use
// stays open until that use ends. A use whose store was closed opens the file again by its path,
// in the mode it was first opened in, without ever giving it a schema. Every use compares the
// file's device, inode, size and modification time with those last seen; a file that changed
// (even in place: `cp` over it keeps the inode) is opened anew and must prove it is the same
// dictionary's index: the identity stored in its meta table (index key, source fingerprint and
// whole-file hash, index and fold versions) must be the one the store had when it was first
// opened, and its build complete. A replaced index of the same dictionary is used; anything else
// (removed, emptied, schema-less, another dictionary's, half built) is refused with
// IndexStoreGone, so a look-up never reads another dictionary's rows. A store without a file (in
// memory) is held as it is. The proof is read from the file's own pages: the store's own writes
// (a re-stamp, the mark of damage) are checkpointed as soon as they are made, so no page of ours
// waits in the write-ahead log to be laid over a file that took the name (and written into it
// when the connection closes).
//
// Threading: get() may be called from any thread; the store it gives serialises its own
// queries. Not copyable or movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_stamp.h"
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

// The error of a use whose file was removed, or replaced by one that is not the same
// dictionary's complete index, after the store was first opened.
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

  // What a file proves itself by (meta values; see the file comment).
  struct Identity {
    std::optional<std::string> indexVersion, foldVersion, indexKey, fingerprint, hash;
    bool operator==(const Identity&) const = default;
  };
  // Device, inode, size, modification time and change time of the file (the change time moves
  // with every write, also one whose modification time was put back).
  using FileStamp = base::FileStamp;

  // The open store, opened again when the pool closed it or its file changed. Throws
  // IndexStoreGone when the file is gone or no longer proves to be the same dictionary's index,
  // else what opening the store throws.
  std::shared_ptr<DictionaryIndexStore> get() const;

 private:
  std::filesystem::path path_;
  sqlite::OpenMode mode_ = sqlite::OpenMode::readOnly;
  std::optional<Identity> identity_;             // nothing when it could not be read at first
  std::uint64_t id_ = 0;                         // the pool's key; 0 for a store held as it is
  std::shared_ptr<DictionaryIndexStore> held_;   // a store without a file
  mutable std::mutex reopening_;                 // guards seen_; one opening at a time per store
  mutable FileStamp seen_;                       // the file as the open store last knew it
};

}  // namespace tarnwick::library
