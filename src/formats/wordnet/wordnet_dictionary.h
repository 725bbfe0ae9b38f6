// WordNet as a dictionary source, from any of its encodings: the reader is chosen by the file
// name (".zip" → the archive reader, ".ttl"/".ttl.gz" → Turtle, anything else → LMF XML).
//
// Opening cleans the content (words over 512 bytes or folding to nothing dropped, senses that
// name no stored synset or repeat dropped, entries left without words or senses dropped), maps
// every folded word to its entries, and renders every entry's HTML article once (512 KiB per
// article, 256 MiB for all). One article per lexical entry: a word that is a noun and a verb
// answers with two entries. Related words are "bword:" links.
//
// Memory: the rendered articles with their words, the sorted folded keys back to back and the
// entry numbers per key; the content read from the file is dropped after opening.
//
// Opening: open(path, context) reads every file through base::RegularFile (a FIFO or a device
// is refused at once), checks the context's stop token between members, lines and entries, and
// reports progress in entries built (with the total). It starts no threads.
//
// Threading: immutable after construction; every member may be called from any thread at once.
// Errors: opening throws WordNetException, always with the file's path: what the readers raise
// (see wordnet_content.h), invalidExport (".zip", ".ttl", ".ttl.gz") or invalidXML (other names)
// for a file that does not parse (the codec or JSON error kept as the cause) or when no entry
// remains, articleBudgetExceeded when an article or all articles pass their budget; base::Error
// when the file cannot be opened; base::OperationCancelled when asked to stop. Opening blocks:
// run it off the UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/memory_budget.h"
#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "formats/wordnet/wordnet_content.h"

namespace tarnwick::wordnet {

class WordNetDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Limits in UTF-8 bytes and counts.
  static constexpr std::size_t kMaxWordBytes = 512;
  static constexpr std::size_t kMaxSynsetMembers = 128;
  static constexpr std::uint64_t kMaxArticleBytes = 524'288;
  static constexpr std::uint64_t kMaxAllArticlesBytes = 268'435'456;

  // Opens the file at `path`. Throws as described above.
  static std::shared_ptr<const WordNetDictionary> open(const std::filesystem::path& path,
                                                       const dict::OpenContext& context = {});
  WordNetDictionary(std::filesystem::path url, const dict::OpenContext& context);
  explicit WordNetDictionary(std::filesystem::path url, std::stop_token stop = {});
  // Builds the dictionary from content already read; `url` decides the error for an empty result.
  WordNetDictionary(std::filesystem::path url, WordNetContent content, std::stop_token stop = {});

  // True when the file opens as a WordNet archive (JSON export or database files); never throws.
  static bool recognizesArchive(const std::filesystem::path& url) noexcept;

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::wordNet; }
  std::string title() const override { return title_; }
  // The content's language as both source and target.
  std::optional<dict::LanguagePair> languagePair() const override { return languagePair_; }
  // Distinct folded words.
  std::size_t headwordCount() const override { return index_.keyCount(); }
  // One HTML entry per lexical entry holding a word that folds like `word`, in reading order.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded words beginning with the folded prefix, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every folded word, ascending.
  std::vector<std::string> allHeadwords() const override;
  // The same words one at a time.
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // BodyIndexable: one entry per kept lexical entry, its words and its article HTML, copied as
  // it is visited.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return title_; }
  std::filesystem::path indexSourceURL() const override { return url_; }

  const std::filesystem::path& url() const noexcept { return url_; }
  // The same entries without a copy.
  const std::vector<dict::IndexableEntry>& entries() const noexcept { return entries_; }

 private:
  void build(WordNetContent content, const dict::OpenContext& context);

  // What the entries and the index keep, counted against the library's memory budget.
  base::MemoryCharge charge_;
  std::filesystem::path url_;
  std::string title_;
  std::optional<dict::LanguagePair> languagePair_;
  std::vector<dict::IndexableEntry> entries_;
  dict::FoldedKeyIndex index_;  // folded word → entry positions
};

}  // namespace tarnwick::wordnet
