// The in-memory headword index of the dictd, StarDict, Babylon, Sdict, TEI and Apple readers: the stored headwords in
// file order, and their folded keys (text::fold) sorted by byte order with, for each key, the
// positions of the headwords that fold to it, ascending.
//
// Layout: the headwords live in one contiguous text buffer addressed by an offset table, so a
// million headwords cost a few allocations, not millions; the keys are a dict::FoldedKeyIndex
// over the positions (exact look-up and the start of a prefix walk are binary searches).
//
// Built once by a Builder (one thread), then immutable: share it and read it from any thread.
// Positions are 32-bit: a Builder refuses (std::length_error) a 2^32nd headword.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/folded_key_index.h"

namespace tarnwick::common {

class HeadwordIndex {
 public:
  class Builder {
   public:
    // Room for about `words` headwords of `bytes` bytes in all.
    void reserve(std::size_t words, std::size_t bytes);
    // Appends a headword (NFC UTF-8) at the next position. `searchable` false keeps it in the
    // word list but out of the folded keys (dictd's "00-database" entries).
    void add(std::string_view word, bool searchable = true);
    std::size_t size() const noexcept { return wordStarts_.size() - 1; }
    // The bytes the Builder has written (what an opening charges to its memory budget; room
    // reserved and not yet written costs no memory).
    std::size_t memoryBytes() const noexcept {
      return words_.size() + wordStarts_.size() * sizeof(std::uint64_t) + keys_.memoryBytes();
    }
    // Sorts the keys, in parts on the pool of `context` when it has one.
    HeadwordIndex finish(const dict::OpenContext& context = {}) &&;

   private:
    std::string words_;
    std::vector<std::uint64_t> wordStarts_{0};
    dict::FoldedKeyIndex::Builder keys_;
  };

  HeadwordIndex() = default;

  std::size_t wordCount() const noexcept { return wordStarts_.empty() ? 0 : wordStarts_.size() - 1; }
  // REQUIRES: position < wordCount().
  std::string_view word(std::size_t position) const noexcept {
    return std::string_view(words_).substr(wordStarts_[position],
                                           wordStarts_[position + 1] - wordStarts_[position]);
  }
  std::vector<std::string> allWords() const;
  // Visits word(0), word(1) … in order. Throws base::OperationCancelled when `stop` is asked to
  // stop (checked every few thousand words).
  void forEachWord(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const;

  // The bytes the index holds (what an opening charges to its memory budget).
  std::size_t memoryBytes() const noexcept {
    return words_.size() + wordStarts_.size() * sizeof(std::uint64_t) + keys_.memoryBytes();
  }
  // The number of distinct folded keys.
  std::size_t keyCount() const noexcept { return keys_.keyCount(); }
  // The folded keys with their positions (what an opening snapshot keeps: file_entry_index.h).
  const dict::FoldedKeyIndex& keys() const noexcept { return keys_; }

  // The positions of the headwords whose folded form is `folded` (already folded), ascending;
  // empty when none. An empty folded word finds nothing (dict/prefix_rule.h), even where a
  // headword folds to "".
  std::span<const std::uint32_t> positionsOf(std::string_view folded) const noexcept {
    if (folded.empty()) return {};
    return keys_.itemsOf(folded);
  }

  // At most `limit` folded keys starting with `folded` (already folded), ascending, under the
  // one prefix rule (dict/prefix_rule.h): empty for an empty prefix or a limit below 1, and the
  // prefix must end on a user-perceived-character boundary of the key.
  std::vector<std::string> keysWithPrefix(std::string_view folded, std::int64_t limit) const {
    return keys_.keysWithPrefix(folded, limit);
  }

 private:
  std::string words_;
  std::vector<std::uint64_t> wordStarts_;
  dict::FoldedKeyIndex keys_;  // folded headword → positions
};

}  // namespace tarnwick::common
