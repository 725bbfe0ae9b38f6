/*
 * Builds, searches, saves and loads a sorted table from folded keys to item numbers. The Builder
 * appends key bytes to one buffer and keeps a small fixed-size pair for each addition, so finish()
 * sorts pairs and never moves key text. Equal keys are then neighbours, and one pass writes each
 * distinct key once beside the run of its items. Look-ups go through lowerBound() and rely on that
 * order. Readers see only views, which stay valid as long as `owner_` holds what they point into.
 */
#include "dict/folded_key_index.h"

#include "dict/prefix_rule.h"
#include "text/fold.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tarnwick::dict {

void FoldedKeyIndex::Builder::reserve(std::size_t pairs, std::size_t keyBytes) {
  folded_.reserve(keyBytes);
  pairs_.reserve(pairs);
}

// Keeps an offset, not a pointer, because `folded_` may move as it grows. The prefix puts the
// first byte highest, so comparing numbers compares bytes: "ab" becomes 0x6162000000000000.
void FoldedKeyIndex::Builder::push(std::size_t keyOffset, std::size_t keyLength, std::uint32_t item) {
  const auto* key = reinterpret_cast<const unsigned char*>(folded_.data() + keyOffset);
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < keyLength ? key[i] : 0u);
  pairs_.push_back(Pair{prefix, keyOffset, static_cast<std::uint32_t>(keyLength), item});
}

void FoldedKeyIndex::Builder::add(std::string_view folded, std::uint32_t item) {
  // Checked before anything is appended, so a refusal leaves the Builder unchanged. The bound also
  // lets finish() store pair positions in 32 bits.
  if (pairs_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many keys");
  if (folded.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("key too long");
  const std::size_t at = folded_.size();
  folded_.append(folded);
  push(at, folded.size(), item);
}

void FoldedKeyIndex::Builder::addFolding(std::string_view word, std::uint32_t item) {
  if (pairs_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many keys");
  const std::size_t at = folded_.size();
  text::foldAppend(word, folded_);
  const std::size_t length = folded_.size() - at;
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    // The folded length is known only after folding, so the bytes already written are taken back;
    // otherwise they would stay as text no pair refers to.
    folded_.resize(at);
    throw std::length_error("key too long");
  }
  push(at, length, item);
}

void FoldedKeyIndex::Builder::append(Builder&& part, std::uint32_t itemBase) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Subtracting avoids an overflow that adding the two sizes could hide. This check and the loop
  // below finish before either Builder changes.
  if (part.pairs_.size() > kMax - pairs_.size()) throw std::length_error("too many keys");
  for (const Pair& pair : part.pairs_) {
    if (pair.item > kMax - itemBase) throw std::length_error("item number too large");
  }
  const std::uint64_t keyBase = folded_.size();
  folded_.append(part.folded_);
  for (Pair pair : part.pairs_) {
    // Only the position shifts: with 10 bytes already here, offset 3 becomes 13. The prefix
    // depends on the key's bytes alone and stays right.
    pair.keyOffset += keyBase;
    pair.item += itemBase;
    pairs_.push_back(pair);
  }
  // Fresh objects are assigned because clear() would keep the capacity allocated.
  part.folded_ = std::string();
  part.pairs_ = std::vector<Pair>();
}

FoldedKeyIndex FoldedKeyIndex::Builder::finish(const OpenContext& context) && {
  const std::string_view all(folded_);
  auto keyOf = [all](const Pair& pair) { return all.substr(pair.keyOffset, pair.keyLength); };
  auto less = [&](const Pair& a, const Pair& b) {
    // Different prefixes settle the order cheaply. Equal ones prove nothing, since keys may differ
    // after byte eight and zero padding makes "a" and "a\0" look alike, so the whole keys are
    // compared.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = keyOf(a).compare(keyOf(b));
    return c != 0 ? c < 0 : a.item < b.item;
  };
  if (!std::is_sorted(pairs_.begin(), pairs_.end(), less)) {
    // On a pool, a large table is sorted in parts at once, then neighbouring runs are merged
    // pairwise, each round's merges at once too. The order is total (ties broken by item), so
    // the result is the one a single sort gives.
    constexpr std::size_t kMinPart = 16384;
    // Doubling keeps `parts` a power of two, so every run has a partner in each merge round. With
    // `threads` at 6 and 65536 pairs it stops at 4.
    std::size_t parts = 1;
    if (context.pool != nullptr) {
      const std::size_t threads = context.pool->threadCount() + 1;
      while (parts * 2 <= threads && pairs_.size() / (parts * 2) >= kMinPart) parts *= 2;
    }
    const std::size_t n = pairs_.size();
    // Spreads the remainder over the first parts: 10 pairs in 4 parts give bounds 0, 3, 6, 8, 10.
    auto bound = [n, parts](std::size_t i) { return n / parts * i + std::min(i, n % parts); };
    context.parallelFor(parts, [&](std::size_t i) {
      std::sort(pairs_.begin() + static_cast<std::ptrdiff_t>(bound(i)),
                pairs_.begin() + static_cast<std::ptrdiff_t>(bound(i + 1)), less);
    });
    for (std::size_t width = 1; width < parts; width *= 2) {
      context.parallelFor(parts / (width * 2), [&](std::size_t m) {
        const auto first = pairs_.begin() + static_cast<std::ptrdiff_t>(bound(m * width * 2));
        const auto middle = pairs_.begin() + static_cast<std::ptrdiff_t>(bound(m * width * 2 + width));
        const auto last = pairs_.begin() + static_cast<std::ptrdiff_t>(bound(m * width * 2 + width * 2));
        std::inplace_merge(first, middle, last, less);
      });
    }
  }

  auto storage = std::make_shared<Storage>();
  FoldedKeyIndex index;
  if (pairs_.empty()) {
    // `keyStarts` stays empty, which keyCount() reads as zero; loadFrom() accepts this same shape.
    storage->itemStarts.push_back(0);
    index.view(std::move(storage));
    return index;
  }
  // Exact sizes first, so that the tables are allocated once and never copied to shrink them;
  // the keys are copied out first and the Builder's key text released before the item table is
  // allocated, so the build never holds both key texts and every table at once.
  std::size_t distinct = 0;
  std::size_t distinctBytes = 0;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (i == 0 || keyOf(pairs_[i]) != keyOf(pairs_[i - 1])) {
      ++distinct;
      distinctBytes += pairs_[i].keyLength;
    }
  }
  storage->keys.reserve(distinctBytes);
  storage->keyStarts.reserve(distinct + 1);
  storage->itemStarts.reserve(distinct + 1);
  // Pairs (a,1), (a,4), (b,2) give keys "ab", key starts 0, 1, 2, item starts 0, 2, 3 and items 1,
  // 4, 2.
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const std::string_view key = keyOf(pairs_[i]);
    if (i == 0 || key != keyOf(pairs_[i - 1])) {
      storage->keyStarts.push_back(storage->keys.size());
      storage->itemStarts.push_back(static_cast<std::uint32_t>(i));
      storage->keys.append(key);
    }
  }
  // The closing offsets give the last key an end, as key() and itemsAt() read position k + 1.
  storage->keyStarts.push_back(storage->keys.size());
  storage->itemStarts.push_back(static_cast<std::uint32_t>(pairs_.size()));
  // `all` points into this text, so keyOf and less must not be used from here on.
  folded_ = std::string();
  storage->items.reserve(pairs_.size());
  for (const Pair& pair : pairs_) storage->items.push_back(pair.item);
  pairs_ = std::vector<Pair>();
  index.view(std::move(storage));
  return index;
}

void FoldedKeyIndex::view(std::shared_ptr<const Storage> storage) {
  keys_ = storage->keys;
  keyStarts_ = storage->keyStarts;
  itemStarts_ = storage->itemStarts;
  items_ = storage->items;
  // Moved last, because the lines above still read through `storage`. The tables themselves stay
  // where they are.
  owner_ = std::move(storage);
}

std::size_t FoldedKeyIndex::lowerBound(std::string_view folded) const noexcept {
  std::size_t lo = 0;
  std::size_t hi = keyCount();
  while (lo < hi) {
    // The range shrinks at every step, so the search ends within the table even if a loaded one is
    // out of order.
    const std::size_t mid = lo + (hi - lo) / 2;
    if (key(mid) < folded)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::span<const std::uint32_t> FoldedKeyIndex::itemsOf(std::string_view folded) const noexcept {
  const std::size_t k = lowerBound(folded);
  // The position found may hold a greater key: "cat" among "car" and "cow" lands on "cow", which
  // must not match.
  if (k >= keyCount() || key(k) != folded) return {};
  return itemsAt(k);
}

std::vector<std::string> FoldedKeyIndex::keysWithPrefix(std::string_view folded, std::int64_t limit) const {
  std::vector<std::string> out;
  walkFoldedPrefix(folded, limit, lowerBound(folded), keyCount(), [this](std::size_t k) { return key(k); },
                   [&](std::size_t k) {
                     // Copied into strings of their own, so the results don't depend on the
                     // index's storage.
                     out.emplace_back(key(k));
                     return true;
                   });
  return out;
}

void FoldedKeyIndex::saveTo(SnapshotWriter& out) const {
  // loadFrom() reads these four tables in this same order and with these element widths.
  out.bytes(keys_);
  out.array<std::uint64_t>(keyStarts_);
  out.array<std::uint32_t>(itemStarts_);
  out.array<std::uint32_t>(items_);
}

FoldedKeyIndex FoldedKeyIndex::loadFrom(SnapshotReader& in, std::uint64_t itemLimit) {
  FoldedKeyIndex index;
  index.keys_ = in.bytes();
  index.keyStarts_ = in.arrayView<std::uint64_t>();
  index.itemStarts_ = in.arrayView<std::uint32_t>();
  index.items_ = in.arrayView<std::uint32_t>();
  if (in.owner()) {
    index.owner_ = in.owner();
  } else {
    // Views of borrowed data: keep copies of our own.
    auto storage = std::make_shared<Storage>();
    storage->keys.assign(index.keys_);
    storage->keyStarts.assign(index.keyStarts_.begin(), index.keyStarts_.end());
    storage->itemStarts.assign(index.itemStarts_.begin(), index.itemStarts_.end());
    storage->items.assign(index.items_.begin(), index.items_.end());
    index.view(std::move(storage));
  }
  // Taken after any copying, so the checks below examine the tables the index will serve.
  const auto keyStarts = index.keyStarts_;
  const auto itemStarts = index.itemStarts_;
  const auto items = index.items_;
  if (keyStarts.empty()) {
    // No key: what finish() makes of an empty Builder.
    if (!index.keys_.empty() || !items.empty() || itemStarts.size() > 1 || (itemStarts.size() == 1 && itemStarts[0] != 0))
      SnapshotReader::fail();
    return index;
  }
  // The size comparisons come first so that front() and back() are never called on an empty
  // `itemStarts`.
  if (keyStarts.size() != itemStarts.size() || keyStarts.size() < 2 || keyStarts.front() != 0 ||
      keyStarts.back() != index.keys_.size() || itemStarts.front() != 0 || itemStarts.back() != items.size())
    SnapshotReader::fail();
  // One flag gathers the result over all items, as a good table has to be read to its end anyway.
  // With a limit of 5, item 4 passes and 5 fails.
  std::uint32_t outside = 0;
  for (const std::uint32_t item : items) outside |= static_cast<std::uint32_t>(item >= itemLimit);
  if (outside != 0) SnapshotReader::fail();
  return index;
}

}  // namespace tarnwick::dict
