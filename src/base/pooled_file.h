// A file a dictionary keeps for reads long after it opened it, holding no descriptor of its own.
//
// A library of thousands of dictionaries cannot keep a descriptor per file (the usual limit is
// 1,024 for the whole process, shared with the window system, the stores and the network). A
// PooledFile is opened and checked as a base::RegularFile is (never blocks, regular files only,
// the same errors); then its descriptor goes to one process-wide pool that keeps at most
// DescriptorPool::capacity() descriptors open, the least recently read closed first. A read whose
// descriptor was closed opens the file again by its path and reads only when it is still the
// file that was opened (same device and inode); a file replaced or removed since gives a failed
// read, as a truncated one does. Reads use pread, never a long-lived map.
//
// Every read first looks at the name: when the file there is no longer the one opened (another
// file renamed over it, the file removed, or rewritten in place: another size, modification time
// or change time), the file is marked replaced and base::FileReplacements hears of it once, so
// that the dictionary can be loaded again from the new file. Until then a descriptor still in the
// pool keeps reading the file it opened (its bytes still match the offsets read from it); a file
// rewritten in place, or one whose descriptor the pool has closed, reads nothing (`replaced`):
// the offsets a reader holds are never applied to another file's bytes.
//
// Movable, not copyable; reads are const and safe from several threads at once. A descriptor in
// use by a read stays open until that read ends, even when the pool lets it go meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/regular_file.h"

namespace tarnwick::base {

class DescriptorPool {
 public:
  static constexpr std::size_t kDefaultCapacity = 64;
  // Descriptors held open by the pool now (for tests and benchmarks).
  static std::size_t openCount() noexcept;
  // Files opened again because the pool had closed their descriptor (for tests and benchmarks).
  static std::uint64_t reopenCount() noexcept;
  static std::size_t capacity() noexcept;
  // At least 1; closes the least recently used descriptors beyond it. For tests and benchmarks.
  static void setCapacity(std::size_t capacity) noexcept;
};

class PooledFile {
 public:
  // Opens `path` as RegularFile does and throws as it does.
  explicit PooledFile(const std::filesystem::path& path, RegularFile::FinalLink finalLink = RegularFile::FinalLink::follow);
  // Takes an opened file's descriptor into the pool.
  explicit PooledFile(RegularFile file, RegularFile::FinalLink finalLink = RegularFile::FinalLink::follow);
  ~PooledFile();
  PooledFile(PooledFile&& other) noexcept;
  PooledFile& operator=(PooledFile&& other) noexcept;
  PooledFile(const PooledFile&) = delete;
  PooledFile& operator=(const PooledFile&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The size when the file was opened.
  std::uint64_t size() const noexcept { return size_; }
  std::int64_t modificationTimeNs() const noexcept { return mtimeNs_; }
  // The inode's change time when the file was opened (moved by every write and attribute change).
  std::int64_t changeTimeNs() const noexcept { return ctimeNs_; }
  std::uint64_t device() const noexcept { return device_; }
  std::uint64_t inode() const noexcept { return inode_; }

  enum class ReadOutcome {
    done,      // `out` holds the bytes of the file that was opened
    failed,    // outside the file, cut short, or an error
    replaced,  // the file under the name is no longer the one opened (see above); nothing read
  };
  ReadOutcome read(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept;
  // As RegularFile::readAt; also false when the file can no longer be opened as the same file.
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept {
    return read(offset, out) == ReadOutcome::done;
  }
  // Looks at the name as every read does, for a reader about to answer from bytes it read before
  // (a cache): a change is marked and reported, nothing is read.
  void checkName() const noexcept;
  // True once a read has found the file under the name no longer the one opened (reported).
  bool replaced() const noexcept { return replaced_.load(std::memory_order_relaxed); }

 private:
  void release() noexcept;
  // Marks the file replaced and reports it, the first time only.
  void noteReplaced() const noexcept;
  std::filesystem::path path_;
  RegularFile::FinalLink finalLink_ = RegularFile::FinalLink::follow;
  std::uint64_t size_ = 0;
  std::int64_t mtimeNs_ = 0;
  std::int64_t ctimeNs_ = 0;  // the change time at the opening
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t id_ = 0;  // the pool's key; 0 after a move
  mutable std::atomic<bool> replaced_{false};
};

}  // namespace tarnwick::base
