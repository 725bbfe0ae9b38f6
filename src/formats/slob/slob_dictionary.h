// An opened Slob dictionary: one file of refs (headwords and resource paths) pointing to items
// kept in compressed bins.
//
// Opening maps the file only while it proves the whole structure (header, ref table and items,
// store table and bin headers; never a compressed block), folds every key once and sorts the refs
// by folded key, then ref number. The record keeps the sorted refs with their item positions, the
// distinct folded keys packed in one buffer, and the bin header positions; stored keys, bins and
// items are read with pread when asked for. Decompressed bins go through a cache of at most 16
// bins and kBinCacheBytes bytes.
//
// Errors: the constructor throws SlobError (fileNotReadable, notSlob, malformedArchive,
// unsupportedEncoding, noEntries, checked in that order); nothing of a failed opening survives.
// Afterwards nothing throws: an item whose bin cannot be read or decoded, or that lies outside
// its bin, is left out of the results.
//
// Threading: construct off the UI thread. Afterwards every member is const and safe from many
// threads at once; the bin cache takes its own lock and decompression runs outside it.
// Ownership: the file stays open for pread; it is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bytes.h"
#include "codec/data_store.h"
#include "dict/dictionary_source.h"
#include "dict/resource_provider.h"
#include "codec/lru_cache.h"
#include "formats/slob/slob_error.h"

namespace tarnwick::slob {

class SlobDictionary final : public dict::DictionarySource, public dict::DictionaryResourceProvider {
 public:
  static constexpr std::size_t kBinCacheCapacity = 128;  // the byte budget is the real bound
  // Decompressed bytes the cache may hold at once (a bin may hold up to 256 MiB).
  static constexpr std::uint64_t kBinCacheBytes = 64ull * 1024 * 1024;

  // Opens the file. Throws SlobError.
  explicit SlobDictionary(std::filesystem::path url);
  static std::shared_ptr<const SlobDictionary> open(std::filesystem::path url) {
    return std::make_shared<const SlobDictionary>(std::move(url));
  }

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::slob; }
  // The "label" tag (cut at its first NUL, trimmed), else the file name without its extension.
  std::string title() const override { return name_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  // Distinct folded keys of all refs, resource paths included.
  std::size_t headwordCount() const override { return keyStart_.size() - 1; }
  // One entry per ref under the folded word whose item is text: text/html… as HTML, other
  // text/… as raw text; other items are skipped. Ordered by ref number.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Distinct folded keys beginning with the folded prefix, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // The stored key of every ref, in sorted order, duplicates and resource paths included.
  std::vector<std::string> allHeadwords() const override;

  // DictionaryResourceProvider: the item whose stored key equals the path without its leading
  // slashes (or the path as given), with its content type verbatim as the MIME type.
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

  // The record as opened.
  const std::filesystem::path& fileURL() const noexcept { return url_; }
  const std::vector<std::string>& contentTypes() const noexcept { return contentTypes_; }
  const std::string& compression() const noexcept { return compression_; }
  const std::vector<std::uint32_t>& sortedRefs() const noexcept { return sortedRefs_; }
  std::uint64_t refCount() const noexcept { return sortedRefs_.size(); }
  std::uint64_t binCount() const noexcept { return binPos_.size(); }

  // The decompressed bytes of bin `b`, from the cache or decoded afresh; nothing when b is out of
  // range, the block cannot be read or does not decode.
  std::optional<std::shared_ptr<const codec::Bytes>> bin(std::int64_t b) const;
  std::size_t cachedBinCount() const { return cache_->count(); }
  std::uint64_t cachedBinBytes() const { return cache_->bytes(); }

 private:
  struct Ref {
    std::string key;
    std::uint32_t bin = 0;
    std::uint16_t item = 0;
  };
  struct Content {
    codec::Bytes bytes;
    std::string contentType;
  };

  std::string_view foldedKey(std::size_t distinct) const;
  // The distinct key index of `folded`, or the first key after it.
  std::size_t lowerBound(std::string_view folded) const;
  std::optional<Ref> readRef(std::size_t sortedIndex) const;
  std::optional<Content> resolveContent(std::uint32_t bin, std::uint32_t item) const;

  std::filesystem::path url_;
  std::shared_ptr<const codec::ByteSource> file_;
  std::vector<std::string> contentTypes_;
  std::string compression_;
  std::string name_;
  std::vector<std::uint64_t> binPos_;       // file position of each bin's header
  std::vector<std::uint32_t> binItems_;     // item count of each bin
  std::vector<std::uint32_t> sortedRefs_;   // ref numbers by folded key, then ref number
  std::vector<std::uint64_t> refItemPos_;   // per sorted ref: file position of its ref item
  std::string keyArena_;                    // the distinct folded keys, ascending, back to back
  std::vector<std::uint64_t> keyStart_;     // distinct key d spans [keyStart_[d], keyStart_[d + 1])
  std::vector<std::uint32_t> keyFirstRef_;  // refs of key d: sorted [keyFirstRef_[d], keyFirstRef_[d + 1])
  using BlockCache = codec::LRUCache<std::uint64_t, std::shared_ptr<const codec::Bytes>>;
  std::shared_ptr<BlockCache> cache_;
};

}  // namespace tarnwick::slob
