// Byte sources read by offset and length, and the article data store of the
// dictd and StarDict formats (`<base>.dict` or `<base>.dict.dz`).
//
// ByteSource: an immutable, random-access view of bytes. FileByteSource reads
// its file with pread (never a long-lived map, so a file truncated meanwhile
// gives a failed read, not a crash) through the process-wide descriptor pool
// (base::PooledFile), so a library of thousands of dictionaries holds no
// descriptor per file; its size is fixed when it is opened. All sources are
// safe to read from many threads at once.
//
// DictDataStore: a value; copies share the file and the dictzip chunk cache.
// Never throws; every failure gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "codec/bytes.h"
#include "base/pooled_file.h"
#include "codec/limits.h"

namespace tarnwick::codec {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const noexcept = 0;
  // Fills `out` with the bytes at `offset`; false when they do not lie inside
  // the source or cannot be read.
  virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // The `length` bytes at `offset`, or nothing.
  std::optional<Bytes> read(std::uint64_t offset, std::uint64_t length) const;
  // For a reader about to answer from bytes of this source it keeps decoded: a file source looks
  // whether its file is still the one under its name and reports a change
  // (base::PooledFile::checkName). Other sources do nothing.
  virtual void checkName() const noexcept {}
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  Bytes bytes_;
};

class FileByteSource final : public ByteSource {
 public:
  // Opens `path` for reading (base::RegularFile: never blocks, regular files only).
  // Throws base::Error when it cannot.
  static std::shared_ptr<const FileByteSource> open(const std::filesystem::path& path);
  // The same, giving nothing instead of throwing.
  static std::shared_ptr<const FileByteSource> tryOpen(const std::filesystem::path& path) noexcept;

  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t size() const noexcept override { return file_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  void checkName() const noexcept override { file_.checkName(); }
  const base::PooledFile& file() const noexcept { return file_; }

 private:
  explicit FileByteSource(base::PooledFile file) : file_(std::move(file)) {}
  base::PooledFile file_;
};

class DictZip;
class BlockStore;

class DictDataStore {
 public:
  enum class Kind { plain, dictzip };

  // The store for a base path (no ".dict" extension): `<base>.dict` when that
  // file exists (a read failure gives nothing; the .dz is not tried then), else
  // `<base>.dict.dz`, read by chunks when it is dictzip and otherwise gunzipped
  // whole in steps (Gzip::inflateMember: at most Gzip::plausibleTextSize of the file, so at
  // most 1 GiB, and a decompression bomb is refused). Nothing when neither file exists or opening fails.
  // Dictzip chunks are cached on `store`.
  static std::optional<DictDataStore> openDictBase(const std::filesystem::path& base);
  static std::optional<DictDataStore> openDictBase(const std::filesystem::path& base, BlockStore& store);

  static DictDataStore plain(std::shared_ptr<const ByteSource> text);
  static DictDataStore dictzip(DictZip zip);

  Kind kind() const noexcept { return zip_ ? Kind::dictzip : Kind::plain; }

  // The `size` bytes at `offset` of the uncompressed text, or nothing.
  // Plain: nothing unless offset >= 0, 0 < size <= 256 MiB and the range lies in
  // the text. Dictzip: DictZip::read, any error giving nothing; size 0 gives an
  // empty result.
  std::optional<Bytes> bytes(std::int64_t offset, std::int64_t size) const;

 private:
  std::shared_ptr<const ByteSource> text_;
  std::shared_ptr<const DictZip> zip_;
};

}  // namespace tarnwick::codec
