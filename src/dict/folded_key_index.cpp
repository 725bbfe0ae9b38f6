#include "dict/folded_key_index.h"

#include "dict/prefix_rule.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tarnwick::dict {

void FoldedKeyIndex::Builder::reserve(std::size_t pairs, std::size_t keyBytes) {
  folded_.reserve(keyBytes);
  pairs_.reserve(pairs);
}

void FoldedKeyIndex::Builder::add(std::string_view folded, std::uint32_t item) {
  if (pairs_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many keys");
  if (folded.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("key too long");
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = (prefix << 8) | (i < folded.size() ? static_cast<unsigned char>(folded[i]) : 0u);
  }
  pairs_.push_back(Pair{prefix, folded_.size(), static_cast<std::uint32_t>(folded.size()), item});
  folded_.append(folded);
}

void FoldedKeyIndex::Builder::append(Builder&& part, std::uint32_t itemBase) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (part.pairs_.size() > kMax - pairs_.size()) throw std::length_error("too many keys");
  for (const Pair& pair : part.pairs_) {
    if (pair.item > kMax - itemBase) throw std::length_error("item number too large");
  }
  const std::uint64_t keyBase = folded_.size();
  folded_.append(part.folded_);
  for (Pair pair : part.pairs_) {
    pair.keyOffset += keyBase;
    pair.item += itemBase;
    pairs_.push_back(pair);
  }
  part.folded_ = std::string();
  part.pairs_ = std::vector<Pair>();
}

FoldedKeyIndex FoldedKeyIndex::Builder::finish() && {
  const std::string_view all(folded_);
  auto keyOf = [all](const Pair& pair) { return all.substr(pair.keyOffset, pair.keyLength); };
  auto less = [&](const Pair& a, const Pair& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = keyOf(a).compare(keyOf(b));
    return c != 0 ? c < 0 : a.item < b.item;
  };
  if (!std::is_sorted(pairs_.begin(), pairs_.end(), less)) std::sort(pairs_.begin(), pairs_.end(), less);

  FoldedKeyIndex index;
  if (pairs_.empty()) {
    index.itemStarts_.push_back(0);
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
  index.keys_.reserve(distinctBytes);
  index.keyStarts_.reserve(distinct + 1);
  index.itemStarts_.reserve(distinct + 1);
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const std::string_view key = keyOf(pairs_[i]);
    if (i == 0 || key != keyOf(pairs_[i - 1])) {
      index.keyStarts_.push_back(index.keys_.size());
      index.itemStarts_.push_back(static_cast<std::uint32_t>(i));
      index.keys_.append(key);
    }
  }
  index.keyStarts_.push_back(index.keys_.size());
  index.itemStarts_.push_back(static_cast<std::uint32_t>(pairs_.size()));
  folded_ = std::string();
  index.items_.reserve(pairs_.size());
  for (const Pair& pair : pairs_) index.items_.push_back(pair.item);
  pairs_ = std::vector<Pair>();
  return index;
}

std::size_t FoldedKeyIndex::lowerBound(std::string_view folded) const noexcept {
  std::size_t lo = 0;
  std::size_t hi = keyCount();
  while (lo < hi) {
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
  if (k >= keyCount() || key(k) != folded) return {};
  return itemsAt(k);
}

std::vector<std::string> FoldedKeyIndex::keysWithPrefix(std::string_view folded, std::int64_t limit) const {
  std::vector<std::string> out;
  walkFoldedPrefix(folded, limit, lowerBound(folded), keyCount(), [this](std::size_t k) { return key(k); },
                   [&](std::size_t k) {
                     out.emplace_back(key(k));
                     return true;
                   });
  return out;
}

}  // namespace tarnwick::dict
