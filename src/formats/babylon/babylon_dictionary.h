// A Babylon BGL dictionary, read whole at opening: every entry record becomes one article in
// HTML with its cleaned headword and alternates, and look-ups are answered from memory.
//
// Opening (open(path, context)) walks the container's block stream once while it inflates
// (BglFile), taking the charset settings and properties (title, flags, source and target
// charsets) and every entry record as they come; a damaged record is skipped silently, a file
// without any usable record fails with BabylonError::noEntries. Records are decoded with the
// encodings in force when the first record is met; should later settings change them, the
// stream is walked a second time with the final ones, so the answer never depends on where the
// settings stand. The walk checks the context's cancellation every few thousand blocks and
// reports the records read.
// Look-ups fold the query (text::fold); completions and allHeadwords() are folded keys in
// ascending byte order, completions under the one prefix rule (an empty prefix completes to
// nothing); headwordCount() counts distinct folded keys. Entries are HTML (an article that could
// not be produced would be the notice of formats/common/unavailable_notice.h; every record kept
// has its HTML).
//
// Memory: the articles are kept back to back in large chunks (never moved once written, so the
// opening does not copy them while growing) and the headwords in one text buffer with offset
// tables: a few allocations for a million records. The inflated stream is dropped once the
// records are built.
//
// Threading: immutable after opening and holds no file handle (the file is closed when the
// opening ends); share it as
// std::shared_ptr<const BabylonDictionary> and call it from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <memory>
#include <string>
#include <vector>

#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "formats/common/headword_index.h"

namespace tarnwick::babylon {

class BabylonDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Throws BabylonError, base::OperationCancelled.
  static std::shared_ptr<const BabylonDictionary> open(const std::filesystem::path& url,
                                                       const dict::OpenContext& context = {}) {
    return std::make_shared<const BabylonDictionary>(url, context);
  }
  explicit BabylonDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  // The articles are views into the dictionary's own chunks: share it, never copy it.
  BabylonDictionary(const BabylonDictionary&) = delete;
  BabylonDictionary& operator=(const BabylonDictionary&) = delete;

  const std::filesystem::path& sourceURL() const noexcept { return sourceURL_; }
  const std::string& name() const noexcept { return name_; }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::babylon; }
  std::string title() const override { return name_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return keys_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys (dict/prefix_rule.h: an empty prefix gives nothing).
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override { return keys_; }
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // Every record in file order, one at a time: its headwords and its article HTML.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return name_; }
  std::filesystem::path indexSourceURL() const override { return sourceURL_; }

  std::size_t recordCount() const noexcept { return bodies_.size(); }

 private:
  std::vector<std::string> headwordsOf(std::size_t record) const;
  std::string_view bodyOf(std::size_t record) const { return bodies_[record]; }

  std::filesystem::path sourceURL_;
  std::string name_;
  std::vector<std::string> bodyChunks_;          // the articles, back to back in large chunks
  std::vector<std::string_view> bodies_;         // per record, into bodyChunks_
  std::string headwords_;                        // every record's headwords, back to back
  std::vector<std::uint64_t> headwordStarts_{0}; // per headword, one more than headwords
  std::vector<std::uint32_t> firstHeadword_{0};  // per record, one more than records
  common::HeadwordIndex index_;       // one position per distinct folded form of each record
  std::vector<std::uint32_t> recordOf_;  // index position -> record
  std::vector<std::string> keys_;      // distinct folded keys, ascending
};

}  // namespace tarnwick::babylon
