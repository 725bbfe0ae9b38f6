// An opened Apple dictionary bundle (.dictionary): Info.plist (XML or binary), the article heap
// Body.data, the keyword index KeyText.data, the style sheet, the icon and the files the
// articles refer to.
//
// Opening reads Info.plist, opens Body.data for reading by offset (pread; it is never mapped),
// reads the keyword index or, when that is unusable, scans Body.data for entries carrying a
// d:title, and builds the folded headword index. Afterwards each article is cut out of its
// Body.data section on demand and rendered to HTML; inflated sections are kept in a BlockCache
// on the opening context's block store (which bounds them in bytes). Entries found by the scan
// keep their HTML in memory and never touch Body.data again.
//
// Opening: open(path, context). The Contents folder must be a folder (base::requireFolder);
// Info.plist, Body.data, KeyText.data, the style sheet, the icon and resources are each opened
// as regular files through base::RegularFile, so a member that is a FIFO or a device is refused
// at once (Body.data: fileNotReadable; KeyText.data: the body scan is used instead). The context's
// cancellation is checked between the steps and every few thousand keyword entries.
//
// The location given to the opening may be the bundle folder, its Contents folder or its
// Body.data file. Every file name taken from the bundle (style sheet, icon, resources, and
// Body.data and KeyText.data themselves) is confined to the bundle with
// AppleBundleFiles::safeFile: names that climb out and symbolic links that lead outside are
// refused.
//
// Threading: immutable after opening except for the section cache, which locks itself; every
// member may be called from several threads at once. Share it as
// std::shared_ptr<const AppleDictionary>.
// Errors: the opening throws AppleDictionaryError (or base::OperationCancelled) and blocks (run
// it off the UI thread).
// Nothing after opening throws: an entry whose section cannot be read or inflated, or whose
// bytes hold no d:entry element at its offset, is left out of look-ups and index entries (a
// failed section is not cached and is tried again next time); its headwords still count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/block_cache.h"
#include "codec/data_store.h"
#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/resource_provider.h"
#include "formats/apple/apple_dictionary_error.h"
#include "formats/common/headword_index.h"

namespace tarnwick::apple {

class AppleDictionary final : public dict::DictionarySource,
                              public dict::BodyIndexable,
                              public dict::DictionaryResourceProvider {
 public:
  // Opens the bundle at `bundleURL`. Throws AppleDictionaryError, base::OperationCancelled.
  explicit AppleDictionary(std::filesystem::path bundleURL, const dict::OpenContext& context = {});

  static std::shared_ptr<const AppleDictionary> open(const std::filesystem::path& bundleURL,
                                                     const dict::OpenContext& context = {}) {
    return std::make_shared<const AppleDictionary>(bundleURL, context);
  }

  // dict::DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::appleDictionary; }
  std::string title() const override { return name_; }
  std::optional<dict::LanguagePair> languagePair() const override { return languagePair_; }
  // Distinct folded headwords (not entries).
  std::size_t headwordCount() const override { return index_.keyCount(); }
  std::optional<std::vector<std::uint8_t>> embeddedIconData() const override { return iconData_; }
  // Entries carrying a headword that folds like `word`, in entry order; each entry lists its
  // headwords as stored, best-ranked first, and its HTML (an entry that cannot be read is left
  // out, so no unavailable markup reaches the caller; the notice of
  // formats/common/unavailable_notice.h is the form such an article would take).
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys under the one prefix rule (dict/prefix_rule.h), ascending; an empty prefix gives
  // nothing.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every folded key, ascending (folded and sorted anew on each call).
  std::vector<std::string> allHeadwords() const override;

  // dict::BodyIndexable: every entry that renders, in entry order, rendered afresh one at a time.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return name_; }
  std::filesystem::path indexSourceURL() const override { return bundleURL_; }
  std::optional<std::string> indexCSS() const override { return css_; }

  // dict::DictionaryResourceProvider: the file at the percent-decoded `path` inside the
  // resource folder (the path as given when it does not decode); the type from `path` as given.
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

  // The HTML of the entry at `position` (< entryCount()), or nothing when it cannot be read.
  std::optional<std::string> html(std::size_t position) const;
  std::size_t entryCount() const noexcept { return articles_.size(); }
  // The headwords of the entry at `position`, as stored.
  std::vector<std::string> headwordsOf(std::size_t position) const;

  const std::filesystem::path& bundleURL() const noexcept { return bundleURL_; }
  const std::string& name() const noexcept { return name_; }
  const std::optional<std::string>& css() const noexcept { return css_; }
  // The folder holding Body.data (Contents/Resources or Contents).
  const std::filesystem::path& resourcesDirectory() const noexcept { return resourcesDirectory_; }
  // Whether the entries came from the keyword index (false: from the body scan).
  bool usesKeywordIndex() const noexcept { return rendered_.empty(); }

 private:
  // Where an entry starts.
  struct Article {
    enum class Kind : std::uint8_t { section, flat, rendered };
    Kind kind;
    std::int64_t section;  // section: its address
    std::int64_t offset;   // section: offset in the payload; flat: from byte 64; rendered: index
  };

  std::optional<std::string> sectionEntry(std::int64_t address, std::int64_t offset) const;
  std::optional<std::string> flatEntry(std::int64_t offset) const;

  std::filesystem::path bundleURL_;
  std::string name_;
  std::optional<std::string> css_;
  std::filesystem::path resourcesDirectory_;
  std::optional<dict::LanguagePair> languagePair_;
  std::optional<std::vector<std::uint8_t>> iconData_;
  std::shared_ptr<const codec::ByteSource> body_;
  bool compressed_ = false;
  codec::BlockCache<codec::Bytes> cache_;
  std::vector<Article> articles_;
  std::vector<std::string> rendered_;      // HTML of scanned entries
  std::vector<std::uint32_t> wordStarts_;  // entry i: headword positions [wordStarts_[i], wordStarts_[i+1])
  common::HeadwordIndex index_;           // every entry's headwords, in entry order
};

}  // namespace tarnwick::apple
