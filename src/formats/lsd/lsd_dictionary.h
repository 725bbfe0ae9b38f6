// An opened LSD dictionary: the compiled format whose files begin with "LingVo".
//
// Opening reads the header, the coding tables and every index page, and keeps the headings in
// memory (a dict::FoldedKeyIndex from folded headword to entries); articles are decoded when
// asked for and cached in a codec::BlockCache on the opening context's block store (one byte
// budget for the process). Opening checks the context's stop between index pages and reports
// the pages done; it starts no threads. Entries carry the article text exactly as decoded, as raw text; the
// dictionary's own markup inside it is not interpreted here.
//
// Errors: opening throws LSDError (fileNotReadable, notLSD, unsupportedVersion,
// malformedArchive), a base::Error, or base::OperationCancelled; nothing of a failed opening
// survives. A FIFO or any other non-regular file is refused at once (fileNotReadable). Afterwards nothing throws: an
// article that cannot be decoded (or read, when the file changed since) has an empty text.
//
// Threading: construct off the UI thread. Afterwards every member is const and safe from many
// threads at once; the article cache takes its own lock and decoding runs outside it.
// Ownership: the file stays open and articles are read with pread; it is never written.
#pragma once

#include <stop_token>
#include <functional>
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
#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "formats/lsd/lsd_error.h"
#include "formats/lsd/lsd_user_decoder.h"

namespace tarnwick::lsd {

class LSDDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  struct Header {
    std::uint32_t version = 0;
    std::uint32_t checksum = 0;        // stored, not verified
    std::uint32_t entriesCount = 0;    // stored, not used
    std::uint32_t annotationOffset = 0;  // stored, not used
    std::uint32_t dictionaryEncoderOffset = 0;
    std::uint32_t articlesOffset = 0;
    std::uint32_t pagesOffset = 0;
    std::uint16_t lastPage = 0;
    std::uint16_t sourceLanguage = 0;
    std::uint16_t targetLanguage = 0;
  };

  // Opens the file. Throws LSDError or base::OperationCancelled.
  explicit LSDDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  static std::shared_ptr<const LSDDictionary> open(const std::filesystem::path& url,
                                                   const dict::OpenContext& context = {}) {
    return std::make_shared<const LSDDictionary>(url, context);
  }

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::lsd; }
  // The stored name, or the file name without its extension when that is empty.
  std::string title() const override;
  // Both languages named, or nothing when either code is not one the reader knows.
  std::optional<dict::LanguagePair> languagePair() const override;
  // Distinct folded headwords.
  std::size_t headwordCount() const override { return keys_.keyCount(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys that complete the folded prefix under the one prefix rule, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every folded key, ascending.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // BodyIndexable: every entry in page order, each article decoded afresh (not cached) and
  // handed over before the next is decoded.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return title(); }
  std::filesystem::path indexSourceURL() const override { return url_; }

  const Header& header() const noexcept { return header_; }
  const std::string& name() const noexcept { return name_; }
  // Entries in the order their headings occur on the pages (empty headwords included).
  std::size_t entryCount() const noexcept { return references_.size(); }

  // All heading texts together may take at most this many bytes; a file whose pages decode to
  // more (repeating a long shared text costs a few bits per heading) is refused as malformed.
  static constexpr std::uint64_t kMaxHeadingText = 268'435'456;

 private:
  // A run of file bytes read with pread, reused while the articles asked for lie inside it.
  struct Window {
    std::uint64_t start = 0;
    codec::Bytes bytes;
  };

  void readPages(codec::ByteView data, const dict::OpenContext& context);
  void buildKeys(const dict::OpenContext& context);
  std::string articleText(std::size_t entry) const;
  std::string decodeArticle(std::int64_t reference, Window& window, std::uint64_t readAhead) const;

  std::filesystem::path url_;
  Header header_;
  std::string name_;
  std::shared_ptr<const codec::FileByteSource> file_;
  std::uint64_t fileSize_ = 0;
  LSDUserDecoder decoder_;
  std::string_view headword(std::size_t entry) const;

  std::string headwordText_;                 // every entry's heading text, end to end
  std::vector<std::uint32_t> headwordEnds_;  // per entry, where its text ends in headwordText_
  std::vector<std::uint32_t> references_;    // per entry, its article reference
  dict::FoldedKeyIndex keys_;                // folded headword -> entry numbers, entry order inside a key
  std::unique_ptr<codec::BlockCache<std::string>> cache_;  // decoded articles by reference
};

}  // namespace tarnwick::lsd
