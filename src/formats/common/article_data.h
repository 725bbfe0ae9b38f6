// The article data of a dictd or StarDict dictionary (`<base>.dict` or `<base>.dict.dz`)
// together with its uncompressed length, so that a reader can tell an index entry that
// points outside the data ("out-of-range article") from a read that fails.
//
// The bytes are served by codec::DictDataStore; this only records the length beside it
// (the store does not expose one). Selection: `<base>.dict` when it exists (read by pread;
// if it cannot be opened the .dz is not tried); else `<base>.dict.dz`, by chunks when it is a
// dictzip file and otherwise one ordinary gzip member inflated into memory in steps
// (codec/gzip_member.h): refused when it inflates past what its size can hold (64 times, at
// least 16 MiB, at most 1 GiB: a decompression bomb), and kept only as far as the index
// addresses (`addressed`, the largest offset + size of its entries, when the reader knows it).
//
// A value; copies share the file and the dictzip chunk cache. Safe to read from many threads.
// Never throws: open() gives nothing on every failure (and, when asked, hands back the error
// that made an existing file unusable, e.g. a FIFO refused by base::RegularFile; a base::Error
// naming the .dict.dz and saying why its data is damaged — cut short, not gzip, a dictzip table
// that cannot be right, a bomb — malformed, or tooLarge past 1 GiB; base::OperationCancelled
// when `stop` was asked during the inflation; or a not-found error naming `<base>.dict.dz` when
// neither file exists), bytes() gives nothing for a range it cannot serve.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "codec/block_cache.h"
#include "codec/bytes.h"
#include "codec/data_store.h"

namespace tarnwick::common {

class ArticleData {
 public:
  // Dictzip chunks are cached in `store` (the process-wide one unless the opening context names
  // another).
  static std::optional<ArticleData> open(const std::filesystem::path& base, std::exception_ptr* failure = nullptr,
                                         codec::BlockStore& store = codec::BlockStore::process(),
                                         std::optional<std::uint64_t> addressed = std::nullopt,
                                         std::stop_token stop = {});
  // For tests and in-memory dictionaries.
  static ArticleData fromBytes(codec::Bytes text);

  // Bytes of the uncompressed text (for dictzip, the size its trailer declares).
  std::int64_t length() const noexcept { return length_; }
  codec::DictDataStore::Kind kind() const noexcept { return store_.kind(); }

  // True when size >= 1 and the range [offset, offset + size) lies inside length().
  bool contains(std::int64_t offset, std::int64_t size) const noexcept {
    return offset >= 0 && size > 0 && offset <= length_ && size <= length_ - offset;
  }
  std::optional<codec::Bytes> bytes(std::int64_t offset, std::int64_t size) const {
    return store_.bytes(offset, size);
  }
  // The file the text is read from (empty for fromBytes).
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  ArticleData(codec::DictDataStore store, std::int64_t length, std::filesystem::path path = {})
      : store_(std::move(store)), length_(length), path_(std::move(path)) {}
  codec::DictDataStore store_;
  std::int64_t length_;
  std::filesystem::path path_;
};

}  // namespace tarnwick::common
