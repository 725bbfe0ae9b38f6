// What one dictionary may put before the reader for one word. An article is laid out on the UI
// thread, and every entry of a word becomes a row or a part of one: a damaged or hostile file with
// one article of hundreds of MiB, or a word repeated a million times, would hold the window for
// minutes. Every look-up road bounds the entries of each dictionary for each word before they
// reach the reader (DictionarySource::lookupShown: boundShownEntries, or a ShownEntries fed one
// entry at a time by a reader that builds none past the bound):
//   - an article of more than kMostShownArticleBytes is replaced by an unavailable entry that
//     says it is too large to show, with its size (tooLargeReason);
//   - after kMostShownEntries entries, or once the entries kept hold kMostShownBytes together,
//     the rest are left out and one unavailable entry says how many (moreEntriesReason), under the
//     first entry's headwords so it joins that entry's row when duplicates are collapsed.
// The reasons are language-neutral texts (like base::kFilesChangingReason); shownBound() reads
// them back for the window, which words them in the reader's language. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"

namespace tarnwick::dict {

// A native view lays out a 1 MiB article in well under a second; 4 MiB in one document held the
// UI thread for over a minute.
inline constexpr std::size_t kMostShownArticleBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMostShownEntries = 300;
inline constexpr std::size_t kMostShownBytes = std::size_t{2} << 20;
// The longest article text a reader parses or converts (markup takes a share of an article, never
// most of it); a longer one is the too-large entry with its text's size, read from a file or
// through an index alike.
inline constexpr std::size_t kMostParsedArticleBytes = 4 * kMostShownArticleBytes;

// The bytes of text an article puts on screen: the text, the HTML, every run's text, the reason.
std::size_t shownBytes(const EntryMarkup& markup) noexcept;

// Bounds the entries one dictionary gave for one word, in place, as told above.
void boundShownEntries(std::vector<DictionaryEntry>& entries);

// The same bound taken one entry at a time, so that a reader builds no entry past it: a word
// with a million cards builds kMostShownEntries of them (one more when the bytes run out), and
// the count of the rest comes from the reader's index. Feed the entries in order while !full();
// finish with the count of every entry of the word.
class ShownEntries {
 public:
  // Whether no further entry would be shown.
  bool full() const noexcept { return full_; }
  // Takes the next entry (an article too large to show replaced at once); false, and the entry
  // dropped, when the bytes kept would pass kMostShownBytes with it: the bound is reached.
  bool add(DictionaryEntry entry);
  // The entries kept, then, when `total` (every entry of the word) is above their count, the
  // entry that says how many were left out.
  std::vector<DictionaryEntry> finish(std::size_t total) &&;

 private:
  std::vector<DictionaryEntry> kept_;
  std::size_t bytes_ = 0;
  bool full_ = false;
};

// The reason of an article its file cannot give (a block that does not decode, an item outside
// its block, a size its block or cluster cannot hold): the article is damaged, not absent, and
// not too large.
inline constexpr std::string_view kDamagedArticleReason = "damaged article: its data in the archive cannot be read";

// "too large to show: <bytes> bytes" and "<count> more entries not shown".
std::string tooLargeReason(std::uint64_t bytes);
std::string moreEntriesReason(std::uint64_t count);

struct ShownBound {
  enum class Kind { tooLarge, moreEntries };
  Kind kind;
  std::uint64_t count;  // the article's bytes, or the entries left out
};
// The bound an unavailable entry stands for; none for any other entry.
std::optional<ShownBound> shownBound(const EntryMarkup& markup);

}  // namespace tarnwick::dict
