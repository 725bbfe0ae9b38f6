// A TEI P5 dictionary (.tei), plain or gzip-compressed, in UTF-8 or UTF-16 with a byte-order
// mark.
//
// Opening (open(path, context)) reads and decodes the whole file (base::RegularFile: a FIFO is
// refused at once), takes the title from the TEI
// header's <title> and the language pair from the file name ("deu-eng.tei" gives deu → eng),
// and cuts the text into <entry> elements with a tag scanner (not an XML parser): each entry
// keeps its distinct <orth> forms and its inner markup, unconverted. Look-ups convert the
// matching bodies with Tei2Html; nothing is cached. Malformed markup never fails the opening by
// itself; only a text without any usable entry does (TeiError::notTei). The opening checks the
// context's cancellation every few thousand entries and reports the bytes scanned.
// An entry's markup is HTML; nothing here is unavailable (a look-up converts what it finds).
// Completions and allHeadwords() are folded keys; headwordCount() counts distinct folded keys.
//
// Threading: immutable after opening, holds no file handle and no lock; share it as
// std::shared_ptr<const TeiDictionary> and call it from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bytes.h"
#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "formats/common/headword_index.h"

namespace tarnwick::tei {

class TeiDictionary final : public dict::DictionarySource, public dict::BodyIndexable {
 public:
  // Throws TeiError, base::OperationCancelled.
  static std::shared_ptr<const TeiDictionary> open(const std::filesystem::path& url,
                                                   const dict::OpenContext& context = {}) {
    return std::make_shared<const TeiDictionary>(url, context);
  }
  explicit TeiDictionary(std::filesystem::path url, const dict::OpenContext& context = {});

  const std::filesystem::path& url() const noexcept { return url_; }
  const std::optional<std::string>& fullName() const noexcept { return fullName_; }
  const std::optional<std::string>& langFrom() const noexcept { return langFrom_; }
  const std::optional<std::string>& langTo() const noexcept { return langTo_; }
  std::size_t entryCount() const noexcept { return bodies_.size(); }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::tei; }
  // The header's title, or the file name without its last extension.
  std::string title() const override;
  std::optional<dict::LanguagePair> languagePair() const override;
  std::size_t headwordCount() const override { return keys_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  std::vector<std::string> allHeadwords() const override { return keys_; }
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // One item per entry in document order: its forms and its raw inner markup, one at a time.
  void forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                         std::stop_token stop = {}) const override;
  std::string indexTitle() const override { return title(); }
  std::filesystem::path indexSourceURL() const override { return url_; }

  // The file's bytes as text: UTF-16 by its byte-order mark (undecodable: empty), else UTF-8
  // with a byte-order mark dropped and invalid sequences replaced by U+FFFD.
  static std::string decodeText(codec::ByteView bytes);

 private:
  struct Entry {
    std::uint64_t bodyBegin;
    std::uint64_t bodyEnd;
    std::uint32_t firstForm;  // into forms_
    std::uint32_t formCount;
  };

  std::vector<std::string> formsOf(const Entry& entry) const;
  std::string_view bodyOf(const Entry& entry) const {
    return std::string_view(text_).substr(entry.bodyBegin, entry.bodyEnd - entry.bodyBegin);
  }

  std::filesystem::path url_;
  std::optional<std::string> fullName_;
  std::optional<std::string> langFrom_;
  std::optional<std::string> langTo_;
  std::string text_;  // the decoded document; bodies are ranges of it
  std::vector<Entry> bodies_;
  std::vector<std::string> forms_;
  common::HeadwordIndex index_;         // one position per distinct folded form of each entry
  std::vector<std::uint32_t> entryOf_;  // index position -> entry
  std::vector<std::string> keys_;       // distinct folded keys, ascending
};

}  // namespace tarnwick::tei
