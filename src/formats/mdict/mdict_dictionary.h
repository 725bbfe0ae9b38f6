// An opened MDict dictionary: an article file (".mdx") or a resource file (".mdd"), which share
// one layout and this one reader.
//
// Opening (open(path, context)) reads the header, every key (headword and record offset) and the
// table of record blocks, checking the context's stop and reporting progress between key
// blocks; record blocks are read with pread and decoded, up to the end of the record asked
// for, when a record is asked for, and kept in a codec::BlockCache on the context's block store
// (one byte budget for the process).
// Look-ups fold the query (text::fold) and search the folded view of the keys (a
// dict::FoldedKeyIndex), built once on first use; resource paths are found through an
// exact-key map, also built once. A word that folds to "" finds nothing.
//
// Opening snapshot (kind "mdict-1", when the context has `openings` and the file is not a
// ".mdd"): an article file opened by the full parse keeps its folded keys, each with its
// entries' stored headwords, key positions and record places, in a common::FileEntryIndex whose
// extra data holds the declared counts and the record-block table. The next opening of the
// unchanged file reads the header and that snapshot's top only: no key block is read, nothing
// is folded or sorted, and each look-up reads one snapshot block. The key list itself (the
// headword list, resource paths, recordBytes by position, keys()) is read by the full parse
// when first asked for, and so is the folded view when a snapshot block turns out damaged:
// the answers are the same either way.
//
// Errors: the constructors throw MDictError (with the file's path) or base::OperationCancelled,
// and nothing of a failed opening survives; a FIFO is refused at once (fileNotReadable). After
// opening nothing throws except recordBytes/recordText (which the look-ups catch): a record
// that cannot be read becomes an entry with unavailable markup, a resource that cannot be read
// gives nothing.
// Threading: construct off the UI thread; afterwards every member is const and safe from many
// threads at once (the maps and the block cache guard themselves; decoding runs outside locks).
// Ownership: the file stays open and is read with pread; it is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/memory_budget.h"
#include "codec/bytes.h"
#include "codec/data_store.h"
#include "codec/block_cache.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/resource_provider.h"
#include "dict/opening_cache.h"
#include "formats/common/file_entry_index.h"
#include "formats/mdict/mdict_error.h"
#include "formats/mdict/mdict_header.h"
#include "formats/mdict/mdict_layout.h"
#include "formats/mdict/mdict_lookup_index.h"

namespace tarnwick::mdict {

class MDictDictionary final : public dict::DictionarySource, public dict::DictionaryResourceProvider {
 public:
  // Redirects ("@@@LINK=word") followed from one record at most.
  static constexpr int kMaxRedirects = 4;

  // Opens the file from its opening snapshot when the context's `openings` keeps a whole one for
  // the file as it is, else by the full parse (keeping a snapshot after it when `openings` is
  // set). Throws MDictError or base::OperationCancelled.
  explicit MDictDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  // The same over bytes from any source; `url` names the file (title and errors).
  MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                  const dict::OpenContext& context = {});
  // Reopens with the keys and record table kept from an earlier opening (the body index's
  // stored tables): reads the header only, and reports itself index-backed. Throws MDictError
  // (fileNotReadable, header errors).
  MDictDictionary(std::filesystem::path url, std::vector<MDictKeyEntry> keys, MDictRecordSection recordSection,
                  const dict::OpenContext& context = {});
  MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                  std::vector<MDictKeyEntry> keys, MDictRecordSection recordSection,
                  const dict::OpenContext& context = {});

  // Not copied: the look-up maps refer to this object's keys. Share it by pointer.
  MDictDictionary(const MDictDictionary&) = delete;
  MDictDictionary& operator=(const MDictDictionary&) = delete;

  static std::shared_ptr<const MDictDictionary> open(const std::filesystem::path& url,
                                                     const dict::OpenContext& context = {}) {
    return std::make_shared<const MDictDictionary>(url, context);
  }

  // As open(url, context), but reporting isIndexBacked() true: for the library's load when the
  // body index of this very file is fresh (the reader answers the same as from the stored
  // tables, only sooner when its opening snapshot is kept).
  static std::shared_ptr<const MDictDictionary> openIndexBacked(const std::filesystem::path& url,
                                                                const dict::OpenContext& context) {
    auto opened = std::make_shared<MDictDictionary>(url, context);
    opened->fromStoredTables_ = true;
    return opened;
  }

  // The number of keys the file declares, without opening it; nothing when that cannot be
  // read. Never throws.
  static std::optional<std::uint64_t> declaredKeyCountAt(const std::filesystem::path& url) noexcept;

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::mdict; }
  // The header's "Title" when not empty, else the file name without its extension.
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return headwordCount_; }
  // True when reopened from stored tables, or opened by openIndexBacked.
  bool isIndexBacked() const override { return fromStoredTables_; }
  // One entry per key whose headword folds to the folded word, in key order: HTML when
  // "Format" is Html (any case), else raw text; a record "@@@LINK=target" is replaced by the
  // records of the target's keys. A record whose size (from the key offsets) is over
  // dict::kMostShownArticleBytes (twice that for UTF-16) is not read: its entry is unavailable,
  // with dict::tooLargeReason(record bytes).
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Stored headwords whose folded form completes the folded prefix under the one prefix rule, in
  // folded order (keys folding alike in file order), one per key.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every key's headword as stored, in file order, duplicates kept.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // DictionaryResourceProvider: the record of the first key equal to a form of `path` (see
  // candidateKeys), typed by the path's extension; nothing when missing or unreadable.
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

  // The forms tried for a resource path, in the order tried: the path, without its one leading
  // separator (T), "\"+T, "/"+T, "\" + T with "\" separators (B), "\" + T with "/" separators
  // (F), B, F; each once.
  static std::vector<std::string> candidateKeys(std::string_view path);

  // The record of key position `index`. Throws MDictError: recordSectionUnavailable,
  // keyIndexOutOfRange, recordOffsetOutOfRange, decompressionFailed, unsupportedCompression,
  // fileNotReadable (the file changed since it was opened).
  codec::Bytes recordBytes(std::int64_t index) const;
  // The record decoded by the header's "Encoding" with U+0000 removed from both ends. Throws
  // the errors of recordBytes and unsupportedKeyEncoding for bytes that do not decode.
  std::string recordText(std::int64_t index) const;
  // The record of the first key equal to one of candidateKeys(path), or nothing. Throws the
  // errors of recordBytes for the key found.
  std::optional<codec::Bytes> recordBytesForKey(std::string_view path) const;

  const std::filesystem::path& url() const noexcept { return url_; }
  const MDictHeader& header() const noexcept { return header_; }
  std::int64_t byteSize() const noexcept { return byteSize_; }
  std::uint64_t declaredKeyCount() const noexcept { return declaredKeyCount_; }
  std::uint64_t declaredKeyBlockCount() const noexcept { return declaredKeyBlockCount_; }
  // Every key in file order (read by the full parse on first use after a snapshot opening;
  // empty when the file no longer reads).
  const std::vector<MDictKeyEntry>& keys() const { return keyList(); }
  // True when opened from its opening snapshot; for tests.
  bool isFromSnapshot() const noexcept { return snapshot_.has_value(); }
  const std::optional<MDictRecordSection>& recordSection() const noexcept { return recordSection_; }
  // How many times the folded key view was built (0 or 1); for tests.
  int keyMapBuildCount() const noexcept { return lookupIndex_->foldedBuildCount(); }

 private:
  struct Snapshotted {};
  // The opening of open(url, context): `stamp` taken before anything is read (when the context
  // keeps snapshots).
  MDictDictionary(std::filesystem::path url, std::optional<dict::FileStamp> stamp, const dict::OpenContext& context,
                  Snapshotted);
  // The full parse of file_ into this object.
  void parseWhole(const dict::OpenContext& context);
  // Opens from a kept snapshot of the file as `stamp` names it; false (and nothing changed)
  // when there is none or it does not hold together.
  bool openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context);
  // Keeps a snapshot of this full opening (folding the keys, which the folded view then adopts).
  void keepSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context);
  // keys_, or after a snapshot opening the keys read by the full parse on first use.
  const std::vector<MDictKeyEntry>& keyList() const;

  // One key answering a look-up: its position, stored headword and record range (`end`
  // nothing when the file's offsets make no valid range).
  struct KeyRecord {
    std::uint32_t position = 0;
    std::string headword;
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;
  };
  // The keys whose headword folds to `folded`, in key order.
  std::vector<KeyRecord> recordsOf(std::string_view folded) const;
  KeyRecord keyRecord(std::uint32_t position) const;
  // The bytes [start, end) of the concatenated records; throws as recordBytes.
  codec::Bytes recordRange(std::uint64_t start, std::optional<std::uint64_t> end) const;
  // Record bytes decoded as recordText.
  std::string decodeRecord(const codec::Bytes& bytes) const;

  // The decoded record block, or at least its first `wanted` bytes: a block not in the cache is
  // decoded only that far; one whose cached part is too short is decoded whole.
  std::shared_ptr<const codec::Bytes> recordBlock(std::size_t block, std::uint64_t wanted) const;
  // Appends the entry of key `position`, or the entries of its redirect target.
  // The state of one look-up's redirects: keys already answered and targets already followed
  // (each followed once, so a file full of redirects costs one pass over its targets).
  struct RedirectWalk {
    std::unordered_set<std::uint32_t> visited;
    std::unordered_set<std::string> expandedTargets;
  };
  void appendEntries(const KeyRecord& key, bool html, RedirectWalk& walk, int depth,
                     std::vector<dict::DictionaryEntry>& out) const;

  std::filesystem::path url_;
  std::shared_ptr<const codec::ByteSource> file_;
  MDictHeader header_;
  std::int64_t byteSize_ = 0;
  std::uint64_t declaredKeyCount_ = 0;
  std::uint64_t declaredKeyBlockCount_ = 0;
  bool fromStoredTables_ = false;
  std::vector<MDictKeyEntry> keys_;
  base::MemoryCharge charge_;  // what keys_ holds, counted against the library's memory budget
  std::size_t headwordCount_ = 0;
  std::optional<common::FileEntryIndex> snapshot_;
  mutable std::once_flag lateKeysOnce_;
  mutable std::vector<MDictKeyEntry> lateKeys_;  // after a snapshot opening, read on first use
  std::optional<MDictRecordSection> recordSection_;
  std::unique_ptr<MDictLookupIndex> lookupIndex_ = std::make_unique<MDictLookupIndex>();
  std::unique_ptr<codec::BlockCache<codec::Bytes>> blockCache_;  // decoded record blocks (or their prefixes)
};

}  // namespace tarnwick::mdict
