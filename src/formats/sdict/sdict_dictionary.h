// An Sdict dictionary (.dct): a 43-byte header, an index of headword records and length-prefixed
// articles, stored, zlib- or bzip2-compressed.
//
// Opening (the constructor) reads the header and every index record through a pread-backed
// file source, keeps the headwords in a compact folded index and the article offsets beside them,
// and keeps the file open; articles are read, decompressed and turned into HTML on look-up.
// A damaged index ends the index early without an error; an article that cannot be read gives
// no entry for its headword. Opening errors: SdictError.
//
// Threading: everything but the article cache is immutable after opening; the cache (64
// articles, each under 1 MiB, keyed by article offset) guards itself, so any member may be
// called from several threads at once. Share as std::shared_ptr<const SdictDictionary>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/data_store.h"
#include "codec/lru_cache.h"
#include "formats/classic/dictionary_source.h"
#include "formats/classic/headword_index.h"

namespace tarnwick::sdict {

class SdictDictionary final : public classic::DictionarySource {
 public:
  // Throws SdictError.
  explicit SdictDictionary(std::filesystem::path url);
  static std::shared_ptr<const SdictDictionary> open(const std::filesystem::path& url) {
    return std::make_shared<const SdictDictionary>(url);
  }

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
  const std::string& name() const noexcept { return name_; }
  const std::optional<classic::LanguagePair>& pair() const noexcept { return pair_; }
  // The compression method: 0 stored, 1 zlib, 2 bzip2.
  int compression() const noexcept { return compression_; }

  classic::DictionaryFormat format() const override { return classic::DictionaryFormat::sdict; }
  std::string title() const override { return name_; }
  std::optional<classic::LanguagePair> languagePair() const override { return pair_; }
  // Every index record, repeated and empty headwords included.
  std::int64_t headwordCount() const override { return static_cast<std::int64_t>(index_.wordCount()); }
  std::vector<classic::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Stored spellings, the first in file order for each folded form.
  std::vector<std::string> prefixMatching(std::string_view prefix, std::int64_t limit) const override;
  // The headwords in file order, as stored.
  std::vector<std::string> allHeadwords() const override { return index_.allWords(); }

  // An article's text to HTML: "<br>"/"<BR>" to "<br/>", <r>word</r> to a bword: link, line
  // feeds to "<br/>".
  static std::string convert(std::string_view article);

 private:
  using ArticleCache = codec::LRUCache<std::uint32_t, std::shared_ptr<const std::string>>;

  // The length-prefixed record at `offset` as text, or nothing.
  std::optional<std::string> readString(std::uint64_t offset) const;
  std::shared_ptr<const std::string> article(std::uint32_t articleOffset) const;

  std::filesystem::path fileURL_;
  std::shared_ptr<const codec::ByteSource> data_;
  int compression_ = 0;
  std::uint64_t articlesOffset_ = 0;
  classic::HeadwordIndex index_;
  std::vector<std::uint32_t> articlePtrs_;
  std::optional<classic::LanguagePair> pair_;
  std::string name_;
  std::shared_ptr<ArticleCache> articleCache_;
};

}  // namespace tarnwick::sdict
