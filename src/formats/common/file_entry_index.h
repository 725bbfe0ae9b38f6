// The headword index of a dictionary reopened from its opening snapshot (dict/opening_cache.h),
// for the StarDict and dictd readers. The snapshot holds the sorted folded keys in blocks of 64
// keys, each key with its entries in file order: the stored headword and the article's offset
// and size. Opening reads only the snapshot's top table (the first key of each block: a few tens
// of KiB for 100,000 headwords); a look-up reads one block (a few KiB, one pread) and has all it
// needs to read the articles. Nothing of the dictionary's index file is read at opening, and
// nothing is folded or sorted.
//
// Snapshot payload (SnapshotWriter, little-endian):
//   blocks | top | u64 top size
//   top:   u64 index file size | u64 entries | u64 keys | u64 blocks B
//          bytes first keys text | bytes B+1 u32 first-key starts
//          bytes B+1 u64 block offsets (from the start of the payload) | bytes reader's extra data
//          u64 checksum of the top before it
//   block: u64 keys k (1…64) | bytes keys text | bytes k+1 u32 key starts
//          bytes k+1 u32 item starts | bytes headwords text | bytes m+1 u32 headword starts
//          bytes m u64 article offsets | bytes m u64 article sizes
//          u64 checksum of the block before it
// Opening checks the top's checksum, sizes and counts (base::Error malformed otherwise); a
// block is checked (checksum, then every offset against its tables) when it is read, and a
// block that fails answers "damaged" (nothing), so that the reader can answer from its own
// parse instead, and discards the snapshot (dict::SnapshotFile::discard), so that the next
// opening parses and keeps a whole one.
//
// Immutable after opening; any member may be called from any thread. Reads the snapshot through
// the process-wide descriptor pool, holding no descriptor of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/opening_cache.h"
#include "formats/common/headword_index.h"

namespace tarnwick::common {

class FileEntryIndex {
 public:
  // One entry: the stored headword and its article's place in the data.
  struct Entry {
    std::string headword;
    std::uint64_t offset;
    std::uint64_t size;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The article's offset and size of a headword position.
  using ArticleAt = std::function<std::pair<std::uint64_t, std::uint64_t>(std::size_t position)>;
  // The snapshot payload of a dictionary opened the usual way: `index` with, for each of its
  // positions, `articleAt(position)`, `fileSize` the index file's size. Nothing when a table
  // does not fit 32-bit offsets.
  static std::optional<std::string> save(const HeadwordIndex& index, const ArticleAt& articleAt,
                                         std::uint64_t fileSize, std::string_view extra = {});
  // The index a payload of save() describes, for an index file of `fileSize` bytes; reads the
  // top only. Throws base::Error (malformed) when the top is damaged or made for another size.
  static FileEntryIndex open(std::shared_ptr<const dict::SnapshotFile> snapshot, std::uint64_t fileSize);

  FileEntryIndex() = default;

  std::size_t entryCount() const noexcept { return entryCount_; }
  std::size_t keyCount() const noexcept { return keyCount_; }
  std::string_view extra() const noexcept { return extra_; }

  // The entries whose headword folds to `folded` (already folded), in file order; empty for an
  // empty word or none; nothing when the block to answer from is damaged or unreadable.
  std::optional<std::vector<Entry>> entriesOf(std::string_view folded) const;
  // The first `most` of those entries and the count of them all (the StarDict reader's bounded
  // look-up); nothing when the block is damaged.
  struct FirstEntries {
    std::vector<Entry> entries;
    std::size_t total = 0;
  };
  std::optional<FirstEntries> firstEntriesOf(std::string_view folded, std::size_t most) const;
  // As HeadwordIndex::keysWithPrefix (dict/prefix_rule.h); nothing when a block is damaged.
  std::optional<std::vector<std::string>> keysWithPrefix(std::string_view folded, std::int64_t limit) const;
  // As keysWithPrefix, but for each key the stored headword of its first entry in file order
  // (the Sdict reader's completions); nothing when a block is damaged.
  std::optional<std::vector<std::string>> firstHeadwordsWithPrefix(std::string_view folded, std::int64_t limit) const;
  // The stored headwords of every entry of the keys that `folded` begins (dict/prefix_rule.h), key
  // by key ascending, each key's in file order, at most `limit` headwords (the MDict reader's
  // completions); nothing when a block is damaged.
  std::optional<std::vector<std::string>> headwordsWithPrefix(std::string_view folded, std::int64_t limit) const;

 private:
  struct Block;
  // Block b, read and checked; nothing (and the snapshot discarded) when it fails.
  std::optional<Block> block(std::size_t b) const;
  std::optional<Block> readBlock(std::size_t b) const;
  std::string_view firstKey(std::size_t b) const noexcept;
  // Calls `take(block, k)` for the keys that `folded` begins (dict/prefix_rule.h), ascending, at
  // most `limit` of them; false when a block is damaged.
  bool walkPrefix(std::string_view folded, std::int64_t limit,
                  const std::function<void(const Block&, std::size_t)>& take) const;
  // The block that holds `folded` if any key does: the last whose first key is not above it (0
  // when every first key is above it).
  std::size_t blockFor(std::string_view folded) const noexcept;

  std::shared_ptr<const dict::SnapshotFile> snapshot_;
  std::string top_;
  std::uint64_t blocksBase_ = 0;
  std::uint64_t blocksSize_ = 0;
  std::size_t entryCount_ = 0;
  std::size_t keyCount_ = 0;
  std::size_t blockCount_ = 0;
  std::string_view firstKeys_, firstKeyStarts_, blockOffsets_, extra_;
};

}  // namespace tarnwick::common
