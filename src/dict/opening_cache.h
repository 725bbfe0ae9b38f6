// What a reader keeps of an opening so that the next opening of the same, unchanged file skips
// its slow part (folding and sorting every headword, scanning every entry).
//
//   const auto stamp = dict::FileStamp::of(indexPath);        // before the file is read
//   if (context.openings && stamp)
//     if (auto bytes = context.openings->load(*stamp, indexPath, "stardict-1")) { ...use them... }
//   ...build as usual...
//   if (context.openings && stamp) context.openings->store(*stamp, indexPath, "stardict-1", bytes);
//
// A snapshot belongs to one file, named by its stamp (device, inode, size, modification and
// change times, taken before the reader reads it), to one kind (the reader's name and layout
// version: bump the version whenever the layout changes) and to one fold (text::kFoldVersion and
// the ICU version, added by the cache). Any difference makes load() answer nothing, and the
// reader builds as if there were no cache. The snapshot is our own file but is still read as
// untrusted: every reader validates what it loads (SnapshotReader bounds every read; a damaged
// snapshot is rebuilt, never believed).
//
// SnapshotWriter/SnapshotReader are the little-endian byte layout readers write snapshots in:
// fixed-width integers and length-prefixed byte runs and arrays (each array's values aligned to
// their size from the start of the snapshot). A SnapshotReader over SnapshotBytes can hand out
// views of byte runs and arrays in place (`view`), sharing the bytes' ownership, so a large
// table is loaded without a second copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/file_stamp.h"

namespace tarnwick::dict {

// The stamp a snapshot is named by (base/file_stamp.h).
using FileStamp = base::FileStamp;

// The bytes of a loaded snapshot: immutable once filled, shared by whatever views them.
class SnapshotBytes {
 public:
  SnapshotBytes() = default;
  explicit SnapshotBytes(std::string text);
  // `size` bytes, not initialised: fill them through data() before sharing the value.
  static SnapshotBytes uninitialized(std::size_t size);
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }
  // Keeps the bytes alive for as long as a view of them lives.
  const std::shared_ptr<const void>& owner() const noexcept { return owner_; }
  friend bool operator==(const SnapshotBytes& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::shared_ptr<const void> owner_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A stored snapshot read in parts: a reader that needs only a little of a large snapshot to open
// reads that little, and the rest when a look-up needs it. Immutable; any thread.
class SnapshotFile {
 public:
  virtual ~SnapshotFile() = default;
  // The payload's size in bytes.
  virtual std::uint64_t size() const noexcept = 0;
  // Fills `out` with the payload bytes at `offset`; false when they do not lie inside size() or
  // cannot be read. Never throws.
  virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept = 0;
  // The reader found this snapshot damaged (a part read later failed its check): the cache
  // forgets it, so that the next opening builds anew and keeps a whole one. Parts already open
  // stay readable. Never throws; the default forgets nothing.
  virtual void discard() const noexcept {}
};

class OpeningCache {
 public:
  virtual ~OpeningCache() = default;
  // What load() would answer, to be read in parts (a file-backed cache keeps the file open and
  // reads with pread); nothing when load() would answer nothing. The default reads it whole with
  // load(). Never throws.
  virtual std::shared_ptr<const SnapshotFile> open(const FileStamp& stamp, const std::filesystem::path& path,
                                                   std::string_view kind) const noexcept;
  // The bytes stored for the file at `path` under `kind`, when they were stored for `stamp` and
  // the current fold; nothing otherwise or on any failure. Never throws.
  virtual std::optional<SnapshotBytes> load(const FileStamp& stamp, const std::filesystem::path& path,
                                          std::string_view kind) const noexcept = 0;
  // Keeps `bytes` for the file at `path` in the state `stamp` under `kind`, replacing what was
  // kept before. Best effort: a failure leaves nothing behind and is never thrown.
  virtual void store(const FileStamp& stamp, const std::filesystem::path& path, std::string_view kind,
                     std::string_view bytes) const noexcept = 0;
};

// A 64-bit digest of `data` over four independent lanes of 8 bytes: it tells a damaged table
// from a whole one; it is no defence against a forged one (the readers' checks are).
std::uint64_t snapshotChecksum(std::string_view data) noexcept;

// A whole snapshot sealed with its checksum (SnapshotWriter::seal) and what it holds: the bytes
// before the seal when it matches, nothing when the snapshot is damaged or too short.
std::optional<std::string_view> unsealedSnapshot(std::string_view sealed) noexcept;

class SnapshotWriter {
 public:
  void u32(std::uint32_t value) { put(value); }
  void u64(std::uint64_t value) { put(value); }
  // A file's stamp: device, inode, size, modification and change times, five u64s.
  void stamp(const FileStamp& stamp) {
    u64(stamp.device);
    u64(stamp.inode);
    u64(stamp.size);
    u64(static_cast<std::uint64_t>(stamp.modifiedNs));
    u64(static_cast<std::uint64_t>(stamp.changedNs));
  }
  // A u64 length, then the bytes.
  void bytes(std::string_view data) {
    u64(data.size());
    out_.append(data);
  }
  // A u64 count, zero bytes up to the values' alignment, then the values.
  template <class T>
  void array(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_integral_v<T>);
    u64(values.size());
    out_.append((sizeof(T) - out_.size() % sizeof(T)) % sizeof(T), '\0');
    out_.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
  }
  // Appends the checksum of everything written so far (unsealedSnapshot checks it).
  void seal() { u64(snapshotChecksum(out_)); }
  std::string& text() noexcept { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  template <class T>
  void put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out_.append(raw, sizeof(T));
  }
  std::string out_;
};

// Reads what a SnapshotWriter wrote. Every read is bounded by the bytes given: one past the end
// throws base::Error (malformed), as does an array or run whose stated length does not fit.
class SnapshotReader {
 public:
  // Reads `data`; views are copies (owner() is null).
  explicit SnapshotReader(std::string_view data) : data_(data) {}
  // Reads `bytes`; views point into them and share their ownership.
  explicit SnapshotReader(const SnapshotBytes& bytes) : data_(bytes.view()), owner_(bytes.owner()) {}
  // Reads `part`, a part of `bytes` (the payload of a sealed snapshot); views share their ownership.
  SnapshotReader(const SnapshotBytes& bytes, std::string_view part) : data_(part), owner_(bytes.owner()) {}
  std::uint32_t u32() { return get<std::uint32_t>(); }
  std::uint64_t u64() { return get<std::uint64_t>(); }
  // A stamp as SnapshotWriter::stamp wrote it.
  FileStamp stamp() {
    FileStamp stamp;
    stamp.device = u64();
    stamp.inode = u64();
    stamp.size = u64();
    stamp.modifiedNs = static_cast<std::int64_t>(u64());
    stamp.changedNs = static_cast<std::int64_t>(u64());
    return stamp;
  }
  // A byte run, viewed in the data read (valid while the data lives).
  std::string_view bytes();
  template <class T>
  std::vector<T> array() {
    const auto [start, count] = locate<T>();
    std::vector<T> copy(count);
    if (count != 0) std::memcpy(copy.data(), start, count * sizeof(T));
    return copy;
  }
  // An array, viewed in the data read (valid while the data lives). Refused (malformed) when the
  // data read does not lie on the values' alignment in memory.
  template <class T>
  std::span<const T> arrayView() {
    const auto [start, count] = locate<T>();
    if (reinterpret_cast<std::uintptr_t>(start) % alignof(T) != 0) fail();
    return {reinterpret_cast<const T*>(start), count};
  }
  // The owner of the data read when it came as SnapshotBytes; null otherwise.
  const std::shared_ptr<const void>& owner() const noexcept { return owner_; }
  std::size_t remaining() const noexcept { return data_.size() - at_; }
  bool atEnd() const noexcept { return at_ == data_.size(); }
  // Throws base::Error (malformed): "damaged opening snapshot".
  [[noreturn]] static void fail();

 private:
  // The start and count of the array at the current place, which is moved past it.
  template <class T>
  std::pair<const char*, std::size_t> locate() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_integral_v<T>);
    const std::uint64_t count = u64();
    const std::size_t padding = (sizeof(T) - at_ % sizeof(T)) % sizeof(T);
    if (padding > remaining()) fail();
    at_ += padding;
    if (count > remaining() / sizeof(T)) fail();
    const char* start = data_.data() + at_;
    at_ += static_cast<std::size_t>(count) * sizeof(T);
    return {start, static_cast<std::size_t>(count)};
  }
  template <class T>
  T get() {
    if (remaining() < sizeof(T)) fail();
    T value;
    std::memcpy(&value, data_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::string_view data_;
  std::shared_ptr<const void> owner_;
  std::size_t at_ = 0;
};

}  // namespace tarnwick::dict
