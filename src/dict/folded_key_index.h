// A sorted index of folded keys (already folded by the caller, e.g. with text::fold), each with
// the ascending item numbers (headword positions, article or entry numbers) that fold to it.
//
// Layout: the distinct keys are stored back to back in one text buffer addressed by an offset
// table, and the item numbers of all keys in one array addressed by a second table, so a
// million keys cost a few allocations, not millions. Exact look-up and the start of a prefix
// walk are binary searches over the sorted keys (byte order).
//
// Built once by a Builder (one thread; parts built on several threads join by append), or
// loaded from an opening snapshot, then immutable: share it and read it from any thread. The
// tables are views of storage the index shares (its own, or the snapshot's bytes viewed in
// place); a copy shares that storage too.
// Item numbers are 32-bit; a Builder refuses (std::length_error) a 2^32nd pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/open_context.h"
#include "dict/opening_cache.h"

namespace tarnwick::dict {

class FoldedKeyIndex {
 public:
  class Builder {
   public:
    // Room for about `pairs` pairs of `keyBytes` key bytes in all.
    void reserve(std::size_t pairs, std::size_t keyBytes);
    // Adds `item` under the key `folded`. The same item may come more than once under one key
    // (it is then listed that many times). Any key is accepted, the empty one included.
    void add(std::string_view folded, std::uint32_t item);
    // Adds `item` under text::fold(word), folded straight into the Builder's key text.
    void addFolding(std::string_view word, std::uint32_t item);
    // Moves every pair of `part` into this Builder, its items raised by `itemBase`, and leaves
    // `part` empty: parts built apart (on several threads, say) joined in order cost one copy of
    // their keys. Refuses (std::length_error) a 2^32nd pair or an item beyond 32 bits.
    void append(Builder&& part, std::uint32_t itemBase);
    std::size_t size() const noexcept { return pairs_.size(); }
    // Key bytes added so far, repeats included.
    std::size_t keyBytes() const noexcept { return folded_.size(); }
    // The bytes the Builder has written (what an opening charges to its memory budget; room
    // reserved and not yet written costs no memory).
    std::size_t memoryBytes() const noexcept { return folded_.size() + pairs_.size() * sizeof(Pair); }
    // Sorts once (keys by byte order, ties by item number) and leaves the Builder empty. With a
    // pool in `context`, a large table is sorted in parts on the pool and the parts merged.
    FoldedKeyIndex finish(const OpenContext& context = {}) &&;

   private:
    struct Pair {
      std::uint64_t prefix;  // the key's first 8 bytes, big-endian, zero-padded: a cheap first comparison
      std::uint64_t keyOffset;
      std::uint32_t keyLength;
      std::uint32_t item;
    };
    void push(std::size_t keyOffset, std::size_t keyLength, std::uint32_t item);
    std::string folded_;
    std::vector<Pair> pairs_;
  };

  FoldedKeyIndex() = default;
  FoldedKeyIndex(const FoldedKeyIndex&) = default;
  FoldedKeyIndex& operator=(const FoldedKeyIndex&) = default;
  // Leaves `other` empty.
  FoldedKeyIndex(FoldedKeyIndex&& other) noexcept { swap(other); }
  FoldedKeyIndex& operator=(FoldedKeyIndex&& other) noexcept {
    FoldedKeyIndex taken(std::move(other));
    swap(taken);
    return *this;
  }

  // The number of distinct keys.
  std::size_t keyCount() const noexcept { return keyStarts_.empty() ? 0 : keyStarts_.size() - 1; }
  // The k-th key in ascending order. REQUIRES: k < keyCount().
  // (A table loaded from a snapshot is not trusted to be ordered: a key or item run whose
  // bounds do not fit reads as empty.)
  std::string_view key(std::size_t k) const noexcept {
    const std::uint64_t begin = keyStarts_[k];
    const std::uint64_t end = keyStarts_[k + 1];
    if (begin > end || end > keys_.size()) return {};
    return keys_.substr(begin, end - begin);
  }
  // The items of the k-th key, ascending. REQUIRES: k < keyCount().
  std::span<const std::uint32_t> itemsAt(std::size_t k) const noexcept {
    const std::uint32_t begin = itemStarts_[k];
    const std::uint32_t end = itemStarts_[k + 1];
    if (begin > end || end > items_.size()) return {};
    return items_.subspan(begin, end - begin);
  }
  // The bytes the tables take (what an opening charges to its memory budget).
  std::size_t memoryBytes() const noexcept {
    return keys_.size() + keyStarts_.size_bytes() + itemStarts_.size_bytes() + items_.size_bytes();
  }
  // The first key position whose key is not below `folded`; keyCount() when none.
  std::size_t lowerBound(std::string_view folded) const noexcept;
  // The items of the key equal to `folded`, ascending; empty when there is no such key.
  std::span<const std::uint32_t> itemsOf(std::string_view folded) const noexcept;
  // At most `limit` keys that complete `folded` under the one prefix rule (dict/prefix_rule.h),
  // ascending. Empty for an empty prefix or a limit below 1.
  std::vector<std::string> keysWithPrefix(std::string_view folded, std::int64_t limit) const;

  // Appends the whole index to `out`, for an opening snapshot (dict/opening_cache.h).
  void saveTo(SnapshotWriter& out) const;
  // The index saveTo wrote; its tables are viewed in place when `in` reads SnapshotBytes, else
  // copied. Checked before it is believed, in time proportional to the item count only (a
  // snapshot is read at every start): the tables' sizes agree, their offsets start at zero and
  // end at their table's size, and every item lies below `itemLimit` (callers index with items).
  // Throws base::Error (malformed) otherwise. Order is not checked; key() and itemsAt() stay
  // inside their tables whatever the offsets say, so a damaged snapshot can give wrong answers
  // but never reads out of bounds.
  static FoldedKeyIndex loadFrom(SnapshotReader& in, std::uint64_t itemLimit);

 private:
  struct Storage {
    std::string keys;
    std::vector<std::uint64_t> keyStarts;
    std::vector<std::uint32_t> itemStarts;
    std::vector<std::uint32_t> items;
  };
  void view(std::shared_ptr<const Storage> storage);
  void swap(FoldedKeyIndex& other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(keys_, other.keys_);
    std::swap(keyStarts_, other.keyStarts_);
    std::swap(itemStarts_, other.itemStarts_);
    std::swap(items_, other.items_);
  }
  std::shared_ptr<const void> owner_;  // what the views below point into
  std::string_view keys_;
  std::span<const std::uint64_t> keyStarts_;  // key k is keys_[keyStarts_[k], keyStarts_[k+1]); empty when no key
  std::span<const std::uint32_t> itemStarts_;  // key k's items are items_[itemStarts_[k], itemStarts_[k+1])
  std::span<const std::uint32_t> items_;
};

}  // namespace tarnwick::dict
