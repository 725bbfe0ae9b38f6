// A StarDict dictionary opened from its information file: <base>.ifo, <base>.idx (or
// <base>.idx.gz) and <base>.dict (or <base>.dict.dz), answering dict::DictionarySource.
// Layout: README.md.
//
// Opening reads the .ifo, refuses 64-bit index offsets, reads the whole index once into a
// HeadwordIndex (headwords in index order, sorted folded keys) and the 4-byte offsets and
// sizes, and opens the article data (pread or dictzip chunks; no whole-file map). Articles are
// read and decoded only on look-up and are not cached here. With context.openings, an
// unchanged plain .idx opens from its snapshot instead (README.md, "Opening snapshots"): the
// keys and entries in blocks read on demand.
//
// Damage: an index whose tail is cut opens with the complete entries before the cut; an
// article outside the data gives unavailable markup "out-of-range article", a read that fails
// "article read failed", an empty block (no sametypesequence) "empty article".
//
// Opening: open(path, context) blocks (run it off the UI thread), checks the context's
// cancellation between files and every few thousand index entries, and reports the index bytes
// walked. Every file is opened through base::RegularFile: a FIFO is refused at once.
// Threading: afterwards the object is
// immutable and every member may be called from any thread (the dictzip chunk cache locks
// itself). Share it as std::shared_ptr<const StarDictDictionary>.
// Errors: the opening throws StarDictError (or base::OperationCancelled); nothing else throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/memory_budget.h"
#include "codec/bytes.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "formats/common/article_data.h"
#include "formats/common/file_entry_index.h"
#include "base/file_set_watch.h"
#include "formats/common/data_fit.h"
#include "formats/common/headword_index.h"
#include "formats/stardict/stardict_error.h"
#include "formats/stardict/stardict_info.h"

namespace tarnwick::stardict {

class StarDictDictionary final : public dict::DictionarySource {
 public:
  // Opens the dictionary of the information file `ifoURL`. Throws StarDictError,
  // base::OperationCancelled, and a malformed base::Error when the index and the data file do not
  // belong together by the record of the last accepted opening (OpenContext::pairings;
  // common::checkPairing). After a replacement (OpenContext::afterReplacement) it throws
  // base::FilesChanging instead, and also when a file changed during the opening. Every look-up
  // and completion first looks at the .ifo, the index, the synonyms and the data files
  // (base::FileSetWatch).
  static std::shared_ptr<const StarDictDictionary> open(const std::filesystem::path& ifoURL,
                                                        const dict::OpenContext& context = {});
  explicit StarDictDictionary(std::filesystem::path ifoURL, const dict::OpenContext& context = {});

  const std::filesystem::path& ifoURL() const noexcept { return ifoURL_; }
  const StarDictInfo& info() const noexcept { return info_; }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::stardict; }
  // The book name when present and not empty, else the .ifo file name without extension.
  std::string title() const override;
  // From the first "(xx-yy)" in the book name (two or three ASCII letters each side).
  std::optional<dict::LanguagePair> languagePair() const override;
  // Distinct folded headwords, not index entries.
  std::size_t headwordCount() const override {
    return snapshot_ ? snapshot_->keyCount() : parsed_.index.keyCount();
  }
  // One entry per index entry whose headword folds to the query, in index order.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // The same entries bounded for showing, read one at a time into a dict::ShownEntries: none past
  // the bound; the count of the rest is the index's. Looks at `stop` after each entry.
  std::vector<dict::DictionaryEntry> lookupShown(std::string_view word, std::stop_token stop = {}) const override;
  // Tests only, set before the reader is shared: called as each entry of a look-up is built.
  void setEntryBuiltHook(std::function<void()> hook) { builtHook_ = std::move(hook); }
  // Folded keys, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // The stored headwords in index order, duplicates kept.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;
  // True when this opening was served from an opening snapshot (the .idx was not parsed).
  bool fromSnapshot() const noexcept { return snapshot_.has_value(); }

  // The markup of one article block under sametypesequence `sequence` (absent = none).
  static dict::EntryMarkup decodeBlock(const std::optional<std::string>& sequence, codec::ByteView block);
  // One field of type `type` to markup: "h" HTML as it is, "g" Pango markup converted
  // (pango_markup.h), "x" XDXF converted, any other raw text.
  static dict::EntryMarkup markup(std::string_view type, codec::ByteView field);
  // The language pair named in a book name, if any.
  static std::optional<dict::LanguagePair> languagePairIn(std::string_view bookname);

 private:
  // The index as a parse of the whole .idx holds it.
  struct Parsed {
    common::HeadwordIndex index;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> sizes;
  };
  // What a parse at opening is counted against: the dictionary's charge (none: not counted, as
  // for the fallback parse of a look-up) and the index file's own size, which bounds the entries.
  struct Budget {
    base::MemoryCharge* charge = nullptr;
    std::uint64_t fileBytes = 0;
  };
  // Parses `index`, checking `context` for cancellation. Throws StarDictError (corruptIndex)
  // when no entry is whole, base::MemoryBudgetExceeded past the budget or what the file can
  // plausibly hold.
  static Parsed parse(const codec::Bytes& index, const dict::OpenContext& context, Budget budget);
  // Reopens from the snapshot of `idxPath`; false (nothing kept) when there is none or it does
  // not fit the file.
  bool openFromSnapshot(const std::filesystem::path& idxPath, const dict::FileStamp& stamp,
                        const dict::OpenContext& context);
  // Opens the article data, keeping at most `addressed` bytes of a plain gzip text; throws
  // missingDictFile (damaged, too large, not readable or missing by the reason underneath) or the
  // cancellation.
  void openData(const std::filesystem::path& base, std::optional<std::uint64_t> addressed,
                const dict::OpenContext& context);
  // The .idx as it is now (snapshot openings read it only for the headword list or a fallback).
  std::optional<codec::Bytes> readIdx() const;
  // The parse: the opening's own, or (snapshot openings) one made on first need when a block of
  // the snapshot cannot be read; null when the .idx cannot be read then.
  const Parsed* parsed() const;
  dict::EntryMarkup article(std::uint32_t offset, std::uint32_t size) const;
  // Hands the first `most` entries of `word`, in index order, to `take` until it says false;
  // returns the count of every entry of the word.
  std::size_t entriesOf(std::string_view word, std::size_t most,
                        const std::function<bool(dict::DictionaryEntry)>& take) const;

  // What the parsed index keeps, counted against the library's memory budget.
  base::MemoryCharge charge_;
  std::filesystem::path ifoURL_;
  StarDictInfo info_;
  std::optional<common::ArticleData> data_;
  base::FileSetWatch files_;  // every file of the dictionary, as at the opening
  Parsed parsed_;  // an opening that parsed the .idx
  // An opening served from a snapshot: its keys and entries, and the .idx it was made of.
  std::optional<common::FileEntryIndex> snapshot_;
  std::filesystem::path idxPath_;
  mutable std::once_flag fallbackOnce_;
  mutable std::unique_ptr<Parsed> fallback_;
  std::function<void()> builtHook_;
};

}  // namespace tarnwick::stardict
