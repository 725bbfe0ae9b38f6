// A dictd dictionary: `<name>.index` (plain or gzip) beside `<name>.dict` or `<name>.dict.dz`,
// answering dict::DictionarySource with articles rendered to HTML.
//
// Opening reads the whole index once into a HeadwordIndex (headwords in file order, folded
// keys sorted) plus the article offsets and lengths, opens the data file, and reads the short
// name from the "00-database-short" (or old "00databaseshort") article: its first non-blank line
// after the headword line (FreeDict writes no headword line, so the name is the first line
// there). Entries whose headword begins with "00-database" or "00database" describe the
// dictionary: they are listed by allHeadwords() but neither looked up nor completed. Articles
// are read on demand, one byte range each (with dictzip, only the covering chunks are inflated).
// With context.openings, an unchanged plain .index opens from its snapshot instead (README.md,
// "Opening snapshots"): the keys and entries in blocks read on demand.
//
// Damage: invalid index lines are skipped silently; an article whose range lies outside the
// data or cannot be read becomes an entry with unavailable markup "out-of-range article" (it
// stays unavailable: no notice is rendered in its place).
// Index lines may end in LF or CR LF.
//
// Opening: open(path, context) blocks (run it off the UI thread), checks the context's
// cancellation every few thousand index lines (base::OperationCancelled) and reports the lines
// read. Every file is opened through base::RegularFile: a FIFO is refused at once.
// Threading: the object is immutable
// afterwards and every member may be called from any thread (the dictzip chunk cache locks
// itself). Share it as std::shared_ptr<const DictdDictionary>. No file handle other than the
// data file's stays open (and the snapshot's, for an opening from a snapshot).
// Errors: the opening throws DictdError (or base::OperationCancelled); nothing else throws.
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

#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "formats/common/article_data.h"
#include "formats/common/file_entry_index.h"
#include "base/file_set_watch.h"
#include "formats/common/data_fit.h"
#include "formats/common/headword_index.h"
#include "formats/dictd/dictd_error.h"

namespace tarnwick::dictd {

class DictdDictionary final : public dict::DictionarySource {
 public:
  // Opens the dictionary whose index file is `indexURL`. Throws DictdError,
  // base::OperationCancelled, and a malformed base::Error when the index and the data file do not
  // belong together by the record of the last accepted opening (OpenContext::pairings;
  // common::checkPairing); opened after a replacement (OpenContext::afterReplacement),
  // base::FilesChanging instead, and also when a file changed during the opening.
  //
  // Every look-up and completion first looks at the index and the data files
  // (base::FileSetWatch): a change is reported to base::FileReplacements.
  static std::shared_ptr<const DictdDictionary> open(const std::filesystem::path& indexURL,
                                                     const dict::OpenContext& context = {});
  explicit DictdDictionary(std::filesystem::path indexURL, const dict::OpenContext& context = {});

  // The number of non-empty lines of an index file (valid or not), without opening the
  // dictionary or its data file; nothing when the index cannot be read.
  static std::optional<std::int64_t> headwordCount(const std::filesystem::path& indexURL);

  const std::filesystem::path& indexURL() const noexcept { return indexURL_; }
  // The short name, absent when the dictionary has none or it is blank.
  const std::optional<std::string>& name() const noexcept { return name_; }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dictd; }
  // name() when present, else the index file's name without its last extension.
  std::string title() const override;
  // The pair a FreeDict file name states ("freedict-eng-deu.index" → eng, deu;
  // dictd_languages.h), else nothing.
  std::optional<dict::LanguagePair> languagePair() const override { return languagePair_; }
  // Distinct folded headwords ("00-database" entries left out).
  std::size_t headwordCount() const override {
    return snapshot_ ? snapshot_->keyCount() : parsed_.index.keyCount();
  }

  // One entry per index line whose headword folds to the query, in file order, each with its
  // stored headword, format dictd and title().
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys, each once, ascending (dict/prefix_rule.h).
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every valid line's headword in file order, duplicates and "00-database" entries included.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // The article at `position` of allHeadwords(). REQUIRES: position < allHeadwords().size().
  dict::EntryMarkup article(std::size_t position) const;
  // True when this opening was served from an opening snapshot (the .index was not parsed).
  bool fromSnapshot() const noexcept { return snapshot_.has_value(); }

 private:
  // The index as a parse of the whole .index holds it.
  struct Parsed {
    common::HeadwordIndex index;
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> sizes;
  };
  // Parses the index text, checking `context` for cancellation. Throws DictdError (emptyIndex,
  // naming `url`) when no line is valid.
  static Parsed parse(std::string_view text, const std::filesystem::path& url, const dict::OpenContext& context);
  bool openFromSnapshot(const dict::FileStamp& stamp, const dict::OpenContext& context);
  // Opens the data file beside the index (x.dict.dz or x.dict); throws DictdError when it is
  // missing or unreadable.
  void openData(const dict::OpenContext& context);
  // The parse: the opening's own, or (snapshot openings) one made on first need when a block of
  // the snapshot cannot be read; null when the .index cannot be read then.
  const Parsed* parsed() const;
  std::optional<std::string> readShortName(std::int64_t offset, std::int64_t size) const;
  dict::EntryMarkup article(std::int64_t offset, std::int64_t size) const;

  std::filesystem::path indexURL_;
  std::optional<std::string> name_;
  std::optional<dict::LanguagePair> languagePair_;
  Parsed parsed_;  // an opening that parsed the .index
  // An opening served from a snapshot: its keys and entries.
  std::optional<common::FileEntryIndex> snapshot_;
  mutable std::once_flag fallbackOnce_;
  mutable std::unique_ptr<Parsed> fallback_;
  std::optional<common::ArticleData> data_;
  base::FileSetWatch files_;  // the index and both data file names, as at the opening
};

}  // namespace tarnwick::dictd
