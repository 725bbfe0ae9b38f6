/*
 * Turns headwords added one by one into compact tables that answer exact and prefix queries. The
 * Builder keeps the words in arrival order beside a list of folded keys; finish() sorts that list,
 * merges equal keys and moves the word buffers into the index. Both kinds of query start from
 * lowerBound(), so they need text folded the way add() folds it.
 */
#include "formats/classic/headword_index.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "text/fold.h"

namespace tarnwick::classic {

void HeadwordIndex::Builder::reserve(std::size_t words, std::size_t bytes) {
  words_.reserve(bytes);
  wordStarts_.reserve(words + 1);
  folded_.reserve(bytes);
  items_.reserve(words);
}

void HeadwordIndex::Builder::add(std::string_view word, bool searchable) {
  if (size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many headwords");
  const auto position = static_cast<std::uint32_t>(size());
  words_.append(word);
  wordStarts_.push_back(words_.size());
  if (!searchable) return;
  const std::string key = text::fold(word);
  if (key.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("headword too long");
  // Packed so that integer order agrees with byte order: "ab" gives 0x6162000000000000, below "b"
  // at 0x6200000000000000. Padding can tie with real zero bytes, so finish() compares full keys
  // when prefixes are equal.
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  items_.push_back(Item{prefix, folded_.size(), static_cast<std::uint32_t>(key.size()), position});
  folded_.append(key);
}

HeadwordIndex HeadwordIndex::Builder::finish() && {
  const std::string_view all(folded_);
  auto keyOf = [all](const Item& item) { return all.substr(item.keyOffset, item.keyLength); };
  auto less = [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = keyOf(a).compare(keyOf(b));
    return c != 0 ? c < 0 : a.position < b.position;
  };
  // The position tie-break makes the order total, so equal keys keep ascending positions although
  // std::sort is not stable.
  if (!std::is_sorted(items_.begin(), items_.end(), less)) std::sort(items_.begin(), items_.end(), less);

  HeadwordIndex index;
  index.words_ = std::move(words_);
  index.wordStarts_ = std::move(wordStarts_);
  index.words_.shrink_to_fit();
  index.positions_.reserve(items_.size());
  index.keys_.reserve(folded_.size());
  index.keyStarts_.push_back(0);
  // Equal keys are now neighbours, so comparing with the previous item finds each new key. If
  // words 1 and 2 fold to "a" and word 0 to "b", positions_ becomes {1, 2, 0}, positionStarts_ {0,
  // 2, 3} and keyStarts_ {0, 1, 2}.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string_view key = keyOf(items_[i]);
    if (i == 0 || key != keyOf(items_[i - 1])) {
      if (i != 0) index.keyStarts_.push_back(index.keys_.size());
      index.positionStarts_.push_back(static_cast<std::uint32_t>(index.positions_.size()));
      index.keys_.append(key);
    }
    index.positions_.push_back(items_[i].position);
  }
  if (!items_.empty())
    index.keyStarts_.push_back(index.keys_.size());
  else
    index.keyStarts_.clear();
  index.positionStarts_.push_back(static_cast<std::uint32_t>(index.positions_.size()));
  index.keys_.shrink_to_fit();
  index.keyStarts_.shrink_to_fit();
  index.positionStarts_.shrink_to_fit();
  // Cleared only after the loop, because keyOf reads folded_ through a view.
  folded_.clear();
  items_.clear();
  return index;
}

std::vector<std::string> HeadwordIndex::allWords() const {
  std::vector<std::string> out;
  out.reserve(wordCount());
  for (std::size_t i = 0; i < wordCount(); ++i) out.emplace_back(word(i));
  return out;
}

// Narrows [lo, hi) to the first key not below `folded`; the result is keyCount() when every key is
// smaller, so callers check it before reading a key.
std::size_t HeadwordIndex::lowerBound(std::string_view folded) const noexcept {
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

// The span points into positions_ and must not outlive the index.
std::span<const std::uint32_t> HeadwordIndex::positionsOf(std::string_view folded) const {
  const std::size_t k = lowerBound(folded);
  if (k >= keyCount() || key(k) != folded) return {};
  return std::span<const std::uint32_t>(positions_)
      .subspan(positionStarts_[k], positionStarts_[k + 1] - positionStarts_[k]);
}

std::vector<std::string> HeadwordIndex::keysWithPrefix(std::string_view folded, std::int64_t limit) const {
  std::vector<std::string> out;
  if (folded.empty() || limit < 1) return out;
  // A prefix sorts before its extensions, so the matches form one run from here and the first
  // mismatch ends it.
  for (std::size_t k = lowerBound(folded);
       k < keyCount() && static_cast<std::int64_t>(out.size()) < limit && key(k).starts_with(folded); ++k) {
    out.emplace_back(key(k));
  }
  return out;
}

}  // namespace tarnwick::classic
