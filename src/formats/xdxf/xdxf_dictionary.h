// An XDXF dictionary (plain .xdxf, or gzip/dictzip-compressed .xdxf.dz) read whole into memory
// and indexed by folded headword.
//
// Opening reads the file once (gzip recognised by its magic bytes, at most 1 GiB of text),
// decodes it by its byte-order mark (UTF-16 either order, else UTF-8 with invalid sequences
// replaced) into NFC UTF-8, and scans it with plain substring searches: the full name, the
// root element's lang_from/lang_to, every <ar> article and the <k> headword elements in it.
// No XML parser is involved and nothing else of the file is read. An article without a closing
// </ar> runs on to the next one; when none follows, the scan ends there (earlier articles load).
//
// Memory: the decoded text is held once; each article is two 32-bit positions into it, and the
// index holds each distinct folded key once, sorted, with the article numbers of its headword
// forms. Headword forms are read again from the article and the body converted to HTML
// (Xdxf2Html) at each look-up; nothing is cached.
//
// Opening: open(path, context) reads the file with base::RegularFile (a FIFO or a device is
// refused at once), checks cancellation between reading, decoding and every few thousand
// articles of the scan, and reports progress in bytes of text scanned. It starts no threads.
//
// Threading: immutable after construction; every member may be called from any thread at once.
// Errors: opening throws XdxfError (fileNotReadable, notXdxf) and base::OperationCancelled. It
// blocks: run it off the UI thread. Look-ups never fail.
#pragma once

#include <stop_token>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "formats/xdxf/xdxf_error.h"

namespace tarnwick::xdxf {

class XdxfDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Opens the file at `path`. Throws XdxfError, base::OperationCancelled.
  static std::shared_ptr<const XdxfDictionary> open(const std::filesystem::path& path,
                                                    const dict::OpenContext& context = {});
  // The same as a value. Throws XdxfError, base::OperationCancelled.
  explicit XdxfDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  // The same over bytes already in memory; `url` names the dictionary. Throws XdxfError.
  XdxfDictionary(std::filesystem::path url, std::span<const std::uint8_t> data);

  const std::filesystem::path& url() const noexcept { return url_; }
  const std::optional<std::string>& fullName() const noexcept { return fullName_; }
  const std::optional<std::string>& langFrom() const noexcept { return langFrom_; }
  const std::optional<std::string>& langTo() const noexcept { return langTo_; }
  std::size_t articleCount() const noexcept { return articles_.size(); }

  // Article i's headword forms in document order, and its raw XDXF body.
  std::vector<std::string> headwordsOf(std::size_t article) const;
  std::string_view bodyOf(std::size_t article) const;

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::xdxf; }
  // The full name when present and not empty, else the file name without its last extension.
  std::string title() const override { return title_; }
  // lang_from → lang_to when both are present.
  std::optional<dict::LanguagePair> languagePair() const override;
  // Distinct folded headword forms.
  std::size_t headwordCount() const override { return index_.keyCount(); }
  // One HTML entry per headword form of an article that folds to the word (an article with two
  // such forms answers twice), in article order; each carries all of its article's forms. A body
  // of more than 4 × dict::kMostShownArticleBytes is not converted: unavailable,
  // dict::tooLargeReason(bytes).
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys beginning with the folded prefix, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every folded key, ascending.
  std::vector<std::string> allHeadwords() const override;
  // The same keys one at a time.
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // BodyIndexable: one entry per article with its forms and its raw XDXF body (not HTML), made
  // as it is visited.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return title_; }
  std::filesystem::path indexSourceURL() const override { return url_; }

 private:
  struct Article {
    std::uint32_t bodyStart;
    std::uint32_t bodyEnd;
  };

  std::string decode(std::span<const std::uint8_t> data) const;
  void load(std::string decoded, const dict::OpenContext& context);

  std::filesystem::path url_;
  std::optional<std::string> fullName_;
  std::optional<std::string> langFrom_;
  std::optional<std::string> langTo_;
  std::string title_;
  std::shared_ptr<const std::string> text_;
  std::vector<Article> articles_;
  dict::FoldedKeyIndex index_;  // folded headword form → article numbers
};

}  // namespace tarnwick::xdxf
