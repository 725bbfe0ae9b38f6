/*
 * Gathers headwords into one text buffer with an offset table, and hands the searchable ones with
 * their positions to the folded-key builder. Positions come from the running count, so add() must
 * be called in file order; finish() moves the buffers into the index and leaves the Builder spent.
 */
#include "formats/common/headword_index.h"

#include <limits>
#include <stdexcept>

#include "base/error.h"
#include "text/fold.h"

namespace tarnwick::common {

void HeadwordIndex::Builder::reserve(std::size_t words, std::size_t bytes) {
  words_.reserve(bytes);
  wordStarts_.reserve(words + 1);
  keys_.reserve(words, bytes);
}

void HeadwordIndex::Builder::add(std::string_view word, bool searchable) {
  if (size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many headwords");
  const auto position = static_cast<std::uint32_t>(size());
  words_.append(word);
  // Each end is the next word's start: "ab" then "cde" give 0, 2, 5.
  wordStarts_.push_back(words_.size());
  if (searchable) keys_.addFolding(word, position);
}

HeadwordIndex HeadwordIndex::Builder::finish(const dict::OpenContext& context) && {
  HeadwordIndex index;
  index.keys_ = std::move(keys_).finish(context);
  index.words_ = std::move(words_);
  index.wordStarts_ = std::move(wordStarts_);
  index.words_.shrink_to_fit();
  return index;
}

std::vector<std::string> HeadwordIndex::allWords() const {
  std::vector<std::string> out;
  out.reserve(wordCount());
  for (std::size_t i = 0; i < wordCount(); ++i) out.emplace_back(word(i));
  return out;
}

void HeadwordIndex::forEachWord(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  constexpr std::size_t kWordsPerCheck = 4096;
  for (std::size_t i = 0; i < wordCount(); ++i) {
    // Index 0 is checked too, so a stop requested beforehand visits no word.
    if (i % kWordsPerCheck == 0) base::throwIfStopped(stop);
    visit(word(i));
  }
}

}  // namespace tarnwick::common
