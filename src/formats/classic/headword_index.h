// The in-memory headword index of the dictd and StarDict readers: the stored headwords in
// file order, and their folded keys (text::fold) sorted by byte order with, for each key, the
// positions of the headwords that fold to it, ascending.
//
// Layout: headwords and keys live in two contiguous text buffers addressed by offset tables,
// so a million headwords cost a few allocations, not millions. Exact look-up and the start
// of a prefix walk are binary searches over the sorted keys.
//
// Built once by a Builder (one thread), then immutable: share it and read it from any thread.
// Positions are 32-bit: a Builder refuses (std::length_error) a 2^32nd headword.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::classic {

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
    HeadwordIndex finish() &&;

   private:
    struct Item {
      std::uint64_t prefix;  // the key's first 8 bytes, big-endian, zero-padded: a cheap first comparison
      std::uint64_t keyOffset;
      std::uint32_t keyLength;
      std::uint32_t position;
    };
    std::string words_;
    std::vector<std::uint64_t> wordStarts_{0};
    std::string folded_;
    std::vector<Item> items_;
  };

  HeadwordIndex() = default;

  std::size_t wordCount() const noexcept { return wordStarts_.empty() ? 0 : wordStarts_.size() - 1; }
  // REQUIRES: position < wordCount().
  std::string_view word(std::size_t position) const noexcept {
    return std::string_view(words_).substr(wordStarts_[position],
                                           wordStarts_[position + 1] - wordStarts_[position]);
  }
  std::vector<std::string> allWords() const;

  // The number of distinct folded keys.
  std::size_t keyCount() const noexcept { return keyStarts_.empty() ? 0 : keyStarts_.size() - 1; }

  // The positions of the headwords whose folded form is `folded` (already folded), ascending;
  // empty when none.
  std::span<const std::uint32_t> positionsOf(std::string_view folded) const;

  // At most `limit` folded keys starting with `folded` (already folded), ascending. Empty for
  // an empty prefix or a limit below 1.
  std::vector<std::string> keysWithPrefix(std::string_view folded, std::int64_t limit) const;

 private:
  std::string_view key(std::size_t k) const noexcept {
    return std::string_view(keys_).substr(keyStarts_[k], keyStarts_[k + 1] - keyStarts_[k]);
  }
  std::size_t lowerBound(std::string_view folded) const noexcept;

  std::string words_;
  std::vector<std::uint64_t> wordStarts_;
  std::string keys_;
  std::vector<std::uint64_t> keyStarts_;
  std::vector<std::uint32_t> positionStarts_;  // per key, into positions_; one more than keys
  std::vector<std::uint32_t> positions_;
};

}  // namespace tarnwick::classic
