// An Sdict dictionary (.dct): a 43-byte header, an index of headword records and length-prefixed
// articles, stored, zlib- or bzip2-compressed.
//
// Opening (open(path, context)) reads the header and every index record through a pread-backed
// file source (base::RegularFile: a FIFO is refused at once), keeps the headwords in a compact
// folded index and the article offsets beside them, and keeps the file open; articles are read,
// decompressed and turned into HTML on look-up. The opening checks the context's cancellation
// every few thousand records and reports the records read against the word count.
// A damaged index ends the index early without an error; an article that cannot be read gives
// no entry for its headword. Opening errors: SdictError, base::OperationCancelled.
// With context.openings, an unchanged file opens from its opening snapshot ("sdict-1",
// README.md "Opening snapshots"): the header and title are read, the index records are not;
// the folded keys and their entries (stored headword, article offset) are read from the
// snapshot in blocks on demand. The answers are the same either way.
//
// Threading: everything but the article cache is immutable after opening; the cache (converted
// articles keyed by article offset, a BlockCache on the context's block store) guards itself,
// so any member may be called from several threads at once. Share as
// std::shared_ptr<const SdictDictionary>.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/block_cache.h"
#include "codec/data_store.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "formats/common/file_entry_index.h"
#include "formats/common/headword_index.h"

namespace tarnwick::sdict {

class SdictDictionary final : public dict::DictionarySource {
 public:
  // The file signature, "sdct".
  static constexpr std::array<std::uint8_t, 4> magic = {'s', 'd', 'c', 't'};

  // Throws SdictError, base::OperationCancelled.
  static std::shared_ptr<const SdictDictionary> open(const std::filesystem::path& url,
                                                     const dict::OpenContext& context = {}) {
    return std::make_shared<const SdictDictionary>(url, context);
  }
  explicit SdictDictionary(std::filesystem::path url, const dict::OpenContext& context = {});

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
  const std::string& name() const noexcept { return name_; }
  const std::optional<dict::LanguagePair>& pair() const noexcept { return pair_; }
  // The compression method: 0 stored, 1 zlib, 2 bzip2.
  int compression() const noexcept { return compression_; }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::sdict; }
  std::string title() const override { return name_; }
  std::optional<dict::LanguagePair> languagePair() const override { return pair_; }
  // Every index record, repeated and empty headwords included.
  std::size_t headwordCount() const override {
    return snapshot_ ? snapshot_->entryCount() : parsed_.index.wordCount();
  }
  // HTML entries, format sdict and title(); an article that cannot be read is left out.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Stored spellings, the first in file order for each folded form (dict/prefix_rule.h).
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // The headwords in file order, as stored.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // True when this opening was served from an opening snapshot (the index records were not read).
  bool fromSnapshot() const noexcept { return snapshot_.has_value(); }

  // An article's text to HTML: "<br>"/"<BR>" to "<br/>", <r>word</r> to a bword: link, line
  // feeds to "<br/>".
  static std::string convert(std::string_view article);

 private:
  // The index as a read of every index record holds it.
  struct Parsed {
    common::HeadwordIndex index;
    std::vector<std::uint32_t> articlePtrs;
  };
  // Reads the index records, checking `context` for cancellation.
  Parsed parse(const dict::OpenContext& context) const;
  // Visits each index record's headword and article offset in file order, up to the declared
  // count; stops quietly at the first record that does not fit the file. `check(i)` is called
  // every few thousand records.
  void walkIndex(const std::function<void(std::string_view, std::uint32_t)>& visit,
                 const std::function<void(std::uint64_t)>& check) const;
  bool openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context);
  // The parse: the opening's own, or (snapshot openings) one made on first need when a block of
  // the snapshot cannot be read.
  const Parsed* parsed() const;
  // The length-prefixed record at `offset` as text, or nothing.
  std::optional<std::string> readString(std::uint64_t offset) const;
  std::shared_ptr<const std::string> article(std::uint32_t articleOffset) const;

  std::filesystem::path fileURL_;
  std::shared_ptr<const codec::ByteSource> data_;
  int compression_ = 0;
  std::uint64_t wordCount_ = 0;
  std::uint64_t indexOffset_ = 0;
  std::uint64_t articlesOffset_ = 0;
  Parsed parsed_;  // an opening that read the index records
  // An opening served from a snapshot: its keys and entries.
  std::optional<common::FileEntryIndex> snapshot_;
  mutable std::once_flag fallbackOnce_;
  mutable std::unique_ptr<Parsed> fallback_;
  std::optional<dict::LanguagePair> pair_;
  std::string name_;
  codec::BlockCache<std::string> articleCache_;
};

}  // namespace tarnwick::sdict
