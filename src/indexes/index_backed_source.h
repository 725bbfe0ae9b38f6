// Dictionary sources that answer from a fresh body index instead of the dictionary file:
// IndexBackedDSLSource (DSL) and IndexBackedXMLSource (XDXF, TEI, WordNet, LSD, Babylon, Apple).
// Neither opens the dictionary file: the store, the title (meta "title", else the file name
// without its last extension) and the format are all they hold. The store is kept through the
// process-wide pool of open index stores (pooled_index_store.h), so a loaded source holds no
// descriptor of its own: a library of thousands of index-backed dictionaries keeps at most the
// pool's capacity of connections open, and a look-up whose store was closed opens the same file
// again.
//
// Look-ups fold the word and return one entry per stored row, in the order the build wrote
// them — the in-memory reader's order — each with every headword of its article. DSL bodies
// are parsed into structured paragraphs; XML-family bodies are converted by format at look-up
// time (TEI and XDXF to HTML; WordNet, Apple and Babylon HTML as stored; LSD as raw text). A
// body of more than dict::kMostParsedArticleBytes is neither parsed nor converted, as the
// readers of the files do: its entry says it is too large to show, with the body's size.
// Prefix completion returns folded keys under the one prefix rule.
//
// When the index file stops being this dictionary's while the source is loaded (removed,
// emptied, or replaced by a file that does not prove the same identity: pooled_index_store.h),
// the source answers from the dictionary's own file, as a load without an index would: it opens
// it once through the `OwnFile` opener its load gave (the format's reader) and serves every later
// query from it. Without an opener, or when the file does not open, an exact look-up answers one
// unavailable entry under the word asked saying the index was removed or replaced. Any other
// failing exact look-up answers one unavailable entry too (never a silent empty answer); a
// failing prefix query gives an empty list and a failing count 0. The count of distinct headwords is asked of the store once and kept (the index does
// not change under a loaded source); a failing count is asked again next time.
//
// Damage met while answering (a damaged page, a row whose seal fails, a body blob that does not
// decode) marks the store's file damaged, so that it is due at the next start and rebuilt, and
// leaves the index for the dictionary's own file as a removed index does: the article and every
// later query are answered from the file. Without an opener, or when the file does not open, the
// damaged article comes back unavailable ("damaged in the body index"), never as another text.
//
// The dictionary's own files (`watched`, given by its load) are looked at on every look-up and
// completion (base::FileSetWatch): the index answers for the file as it was built from, so a
// replaced file is reported and the dictionary loaded again from it.
//
// Threading: immutable; every member may be called from any thread (the store serialises).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/file_set_watch.h"
#include "dict/dictionary_source.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/pooled_index_store.h"

namespace tarnwick::library {

class IndexBackedSourceBase : public dict::DictionarySource {
 public:
  // Opens the dictionary from its own file (the format's reader); may throw.
  using OwnFile = std::function<dict::DictionarySourcePtr()>;

  std::string title() const override { return title_; }
  std::optional<dict::LanguagePair> languagePair() const override { return languagePair_; }
  std::size_t headwordCount() const override;
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // The same rows read one at a time into a dict::ShownEntries: none past the bound is read or
  // parsed; the count of the rest is the key index's. Looks at `stop` before each row.
  std::vector<dict::DictionaryEntry> lookupShown(std::string_view word, std::stop_token stop = {}) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override;
  // Until the source has left its index for its own file.
  bool isIndexBacked() const override { return !leftIndex_.load(); }

  // The open store, opened again when the pool had closed it; throws as PooledIndexStore::get.
  std::shared_ptr<DictionaryIndexStore> store() const { return store_.get(); }
  // Whether the source has left its index for its own file.
  bool answersFromOwnFile() const noexcept { return leftIndex_.load(); }

 protected:
  IndexBackedSourceBase(std::shared_ptr<DictionaryIndexStore> store, std::string title,
                        std::optional<dict::LanguagePair> languagePair, OwnFile ownFile,
                        const std::vector<std::filesystem::path>& watched)
      : store_(std::move(store)),
        title_(std::move(title)),
        languagePair_(std::move(languagePair)),
        ownFile_(std::move(ownFile)) {
    for (const auto& file : watched) files_.add(file);
  }
  virtual dict::EntryMarkup markupOf(std::string body) const = 0;

 private:
  // The entries of `word`: all of them, or (`shownOnly`) those lookupShown keeps.
  std::vector<dict::DictionaryEntry> entriesOf(std::string_view word, bool shownOnly, std::stop_token stop) const;

  // The reader of the dictionary's own file once the index was found gone; nothing before, or
  // when it cannot be opened. `open`: open it now if that was not tried yet.
  dict::DictionarySourcePtr ownFile(bool open) const;

  PooledIndexStore store_;
  std::string title_;
  std::optional<dict::LanguagePair> languagePair_;
  mutable std::mutex countMutex_;
  mutable std::optional<std::size_t> headwordCount_;
  OwnFile ownFile_;
  mutable std::mutex ownFileMutex_;
  mutable bool ownFileTried_ = false;
  mutable dict::DictionarySourcePtr ownFileSource_;
  mutable std::atomic<bool> leftIndex_{false};
  base::FileSetWatch files_;
};

class IndexBackedDSLSource final : public IndexBackedSourceBase {
 public:
  IndexBackedDSLSource(std::shared_ptr<DictionaryIndexStore> store, std::string title,
                       std::optional<dict::LanguagePair> languagePair = std::nullopt, OwnFile ownFile = {},
                       const std::vector<std::filesystem::path>& watched = {})
      : IndexBackedSourceBase(std::move(store), std::move(title), std::move(languagePair), std::move(ownFile),
                              watched) {}
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }

 private:
  dict::EntryMarkup markupOf(std::string body) const override;
};

class IndexBackedXMLSource final : public IndexBackedSourceBase {
 public:
  IndexBackedXMLSource(std::shared_ptr<DictionaryIndexStore> store, std::string title,
                       std::optional<dict::LanguagePair> languagePair, dict::DictionaryFormat format,
                       OwnFile ownFile = {}, const std::vector<std::filesystem::path>& watched = {})
      : IndexBackedSourceBase(std::move(store), std::move(title), std::move(languagePair), std::move(ownFile),
                              watched),
        format_(format) {}
  dict::DictionaryFormat format() const override { return format_; }

 private:
  dict::EntryMarkup markupOf(std::string body) const override;
  dict::DictionaryFormat format_;
};

// Loads reach these sources through the format table (library/format_loads.h), which finds the
// body index by key and falls back to parsing. This direct opening serves tests and benchmarks
// of the sources themselves: the index-backed source for the dictionary at `source` when the
// body index at `bodyIndex` is usable: it exists, opens as our schema (checked read-only first, so a check creates and
// migrates nothing) and is fresh for `source`. Nothing otherwise — a damaged, foreign, stale
// or half-built index counts as missing. DSL gives IndexBackedDSLSource; the XML family and
// Apple give IndexBackedXMLSource; other formats nothing. Never throws.
std::shared_ptr<const dict::DictionarySource> openIndexBackedSource(const std::filesystem::path& bodyIndex,
                                                                    const std::filesystem::path& source,
                                                                    dict::DictionaryFormat format);

}  // namespace tarnwick::library
