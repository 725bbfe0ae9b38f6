// A Babylon BGL dictionary, read whole at opening: every entry record becomes one article in
// HTML with its cleaned headword and alternates, and look-ups are answered from memory.
//
// Opening (the constructor) reads the container (BglFile), the charset settings and properties
// (title, flags, source and target charsets), then every entry record; a damaged record is
// skipped silently, a file without any usable record fails with BabylonError::noEntries.
// Look-ups fold the query (text::fold); completions and allHeadwords() are folded keys in
// ascending byte order; headwordCount() counts distinct folded keys.
//
// Memory: the articles are kept back to back in large chunks (never moved once written, so the
// opening does not copy them while growing) and the headwords in one text buffer with offset
// tables: a few allocations for a million records. The inflated stream is dropped once the
// records are built.
//
// Threading: immutable after opening and holds no file handle; share it as
// std::shared_ptr<const BabylonDictionary> and call it from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/classic/dictionary_source.h"
#include "formats/classic/headword_index.h"

namespace tarnwick::babylon {

class BabylonDictionary final : public classic::DictionarySource, public classic::BodyIndexable {
 public:
  // Throws BabylonError.
  explicit BabylonDictionary(std::filesystem::path url);
  static std::shared_ptr<const BabylonDictionary> open(const std::filesystem::path& url) {
    return std::make_shared<const BabylonDictionary>(url);
  }
  // The articles are views into the dictionary's own chunks: share it, never copy it.
  BabylonDictionary(const BabylonDictionary&) = delete;
  BabylonDictionary& operator=(const BabylonDictionary&) = delete;

  const std::filesystem::path& sourceURL() const noexcept { return sourceURL_; }
  const std::string& name() const noexcept { return name_; }

  classic::DictionaryFormat format() const override { return classic::DictionaryFormat::babylon; }
  std::string title() const override { return name_; }
  std::optional<classic::LanguagePair> languagePair() const override { return std::nullopt; }
  std::int64_t headwordCount() const override { return static_cast<std::int64_t>(keys_.size()); }
  std::vector<classic::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys; an empty prefix gives the first `limit` keys.
  std::vector<std::string> prefixMatching(std::string_view prefix, std::int64_t limit) const override;
  std::vector<std::string> allHeadwords() const override { return keys_; }

  // Every record in file order: its headwords and its article HTML.
  std::vector<classic::IndexableEntry> indexEntries() const override;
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
  classic::HeadwordIndex index_;       // one position per distinct folded form of each record
  std::vector<std::uint32_t> recordOf_;  // index position -> record
  std::vector<std::string> keys_;      // distinct folded keys, ascending
};

}  // namespace tarnwick::babylon
