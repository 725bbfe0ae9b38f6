// An opened Slob dictionary: one file of refs (headwords and resource paths) pointing to items
// kept in compressed bins.
//
// Opening (open(path, context)) maps the file only while it proves the whole structure (header,
// ref table and items, store table and bin headers; never a compressed block), folds every key
// once into a dict::FoldedKeyIndex (folded key -> ref numbers). The record keeps that index, the
// ref item positions and the bin header positions; stored keys, bins and items are read with
// pread when asked for. With `context.openings` the opening keeps a snapshot ("slob-2", sealed: the
// folded index) and the next opening of the unchanged file takes the index from it, walking
// neither the refs nor their keys; ref item positions are then read from the file's ref table
// when a ref is read. Decompressed bins (whole, or prefixes) are cached in a codec::BlockCache
// on the context's block store, under the process's one byte budget. Opening checks the context's
// stop between bins and refs and reports refs folded; it starts no threads.
//
// Errors: opening throws SlobError (fileNotReadable, notSlob, malformedArchive,
// unsupportedEncoding, noEntries, checked in that order), a base::Error, or
// base::OperationCancelled; nothing of a failed opening survives. A FIFO is refused at once.
// Afterwards nothing throws: a text item whose bin cannot be read or decoded, that lies outside
// its bin or whose length its bin cannot hold is a damaged article in lookupExact
// (dict::kDamagedArticleReason), and left out of resources.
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
#include "codec/block_cache.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "dict/resource_provider.h"
#include "formats/slob/slob_error.h"

namespace tarnwick::slob {

class SlobDictionary final : public dict::DictionarySource, public dict::DictionaryResourceProvider {
 public:
  // True when this opening was served by the snapshot an earlier opening kept.
  bool fromSnapshot() const noexcept { return fromSnapshot_; }
  // Opens the file. Throws SlobError or base::OperationCancelled.
  explicit SlobDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  static std::shared_ptr<const SlobDictionary> open(const std::filesystem::path& url,
                                                    const dict::OpenContext& context = {}) {
    return std::make_shared<const SlobDictionary>(url, context);
  }

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::slob; }
  // The "label" tag (cut at its first NUL, trimmed), else the file name without its extension.
  std::string title() const override { return name_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  // Distinct folded keys of all refs, resource paths included.
  std::size_t headwordCount() const override { return keys_.keyCount(); }
  // One entry per ref under the folded word whose item is text: text/html… as HTML, other
  // text/… as raw text; other items are skipped. Ordered by ref number. An item longer than
  // dict::kMostShownArticleBytes is not decoded past its length field: its entry is unavailable,
  // with dict::tooLargeReason(length). A text item that cannot be read is unavailable with
  // dict::kDamagedArticleReason.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Distinct folded keys that complete the folded prefix under the one prefix rule, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // The stored key of every ref, in sorted order, duplicates and resource paths included.
  std::vector<std::string> allHeadwords() const override;
  // The same, one stored key read at a time.
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // DictionaryResourceProvider: the item whose stored key equals the path without its leading
  // slashes (or the path as given), with its content type verbatim as the MIME type.
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

  // The record as opened.
  const std::filesystem::path& fileURL() const noexcept { return url_; }
  const std::vector<std::string>& contentTypes() const noexcept { return contentTypes_; }
  const std::string& compression() const noexcept { return compression_; }
  // Ref numbers by folded key, then ref number.
  std::vector<std::uint32_t> sortedRefs() const;
  std::uint64_t refCount() const noexcept { return refCount_; }
  std::uint64_t binCount() const noexcept { return binPos_.size(); }

  // The decompressed bytes of bin `b`, from the cache or decoded afresh; nothing when b is out of
  // range, the block cannot be read or does not decode.
  std::optional<std::shared_ptr<const codec::Bytes>> bin(std::int64_t b) const;

 private:
  bool fromSnapshot_ = false;
  struct Ref {
    std::string key;
    std::uint32_t bin = 0;
    std::uint16_t item = 0;
  };
  struct Content {
    codec::Bytes bytes;  // empty when the item is larger than asked for
    std::string contentType;
    std::uint64_t size = 0;  // the item's length
  };

  std::optional<Ref> readRef(std::uint32_t ref) const;
  // The file position of ref `ref`'s item: kept, or read from the file's ref table.
  std::optional<std::uint64_t> refPosition(std::uint32_t ref) const;
  // Takes the folded index from a snapshot; false (nothing kept) when it is damaged or does not
  // fit the file.
  bool restore(const dict::SnapshotBytes& snapshot);
  // The content type of item `item` of bin `bin`, from the bin's header; nothing when out of
  // range or unreadable.
  std::optional<std::string> itemType(std::uint32_t bin, std::uint32_t item) const;
  // Item `item` of bin `bin`. An item longer than `mostBytes` is decoded only as far as its
  // length field: its Content says its size and holds no bytes, once the length is checked
  // against what the bin can hold (its decoded size, or what its compressed bytes can decode to);
  // a length beyond that is damage (nothing).
  std::optional<Content> resolveContent(std::uint32_t bin, std::uint32_t item, std::uint64_t mostBytes) const;

  std::filesystem::path url_;
  std::shared_ptr<const codec::ByteSource> file_;
  std::vector<std::string> contentTypes_;
  std::string compression_;
  std::string name_;
  std::vector<std::uint64_t> binPos_;       // file position of each bin's header
  std::vector<std::uint32_t> binItems_;     // item count of each bin
  std::vector<std::uint64_t> refItemPos_;   // per ref number: file position of its ref item (empty
                                            // when opened from a snapshot: read from the ref table)
  std::uint64_t refCount_ = 0;
  std::uint64_t refPosOffset_ = 0;
  std::uint64_t refDataOffset_ = 0;
  std::uint64_t storeOffset_ = 0;
  dict::FoldedKeyIndex keys_;               // folded key -> ref numbers (every key, "" included)
  std::unique_ptr<codec::BlockCache<codec::Bytes>> cache_;
};

}  // namespace tarnwick::slob
