/*
 * Adapts a TEI reader to the program's dictionary interface, for lookups as well as for feeding an
 * index. Lookups go through the shared, const reader and come back as converted entries. For
 * indexing, the reader's entries are converted as a whole and then handed to a visitor one at a
 * time.
 */
#include "base/error.h"
#include "formats/classic_adapters/classic_adapters.h"
#include "formats/classic_adapters/classic_conversion.h"
#include "formats/tei/tei_dictionary.h"

namespace tarnwick::classic_adapters {

std::shared_ptr<const TeiDictionary> TeiDictionary::open(const std::filesystem::path& url) {
  return std::make_shared<const TeiDictionary>(tei::TeiDictionary::open(url));
}

TeiDictionary::TeiDictionary(std::shared_ptr<const tei::TeiDictionary> reader) : reader_(std::move(reader)) {}

const std::filesystem::path& TeiDictionary::url() const { return reader_->url(); }
const std::optional<std::string>& TeiDictionary::fullName() const { return reader_->fullName(); }
const std::optional<std::string>& TeiDictionary::langFrom() const { return reader_->langFrom(); }
const std::optional<std::string>& TeiDictionary::langTo() const { return reader_->langTo(); }

std::string TeiDictionary::title() const { return reader_->title(); }

std::optional<dict::LanguagePair> TeiDictionary::languagePair() const {
  // A pair needs both sides: with a source language but no target the answer is nothing, not a
  // half-filled pair.
  if (!reader_->langFrom() || !reader_->langTo()) return std::nullopt;
  return dict::LanguagePair{*reader_->langFrom(), *reader_->langTo()};
}

std::size_t TeiDictionary::headwordCount() const { return static_cast<std::size_t>(reader_->headwordCount()); }

std::vector<dict::DictionaryEntry> TeiDictionary::lookupExact(std::string_view word) const {
  return convertEntries(reader_->lookupExact(word), format(), MarkupRule::carried);
}

std::vector<std::string> TeiDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return reader_->prefixMatching(prefix, limit);
}

std::vector<std::string> TeiDictionary::allHeadwords() const { return reader_->allHeadwords(); }

void TeiDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                 std::stop_token stop) const {
  // The full converted list is held in memory before the first visit, so a stop requested during
  // that work is noticed only once the loop begins. Entries visited before a stop stay delivered;
  // the visitor has to cope with a partial run. Each entry is moved out, so the visitor may keep
  // it without copying.
  for (auto& entry : convertIndexEntries(reader_->indexEntries())) {
    base::throwIfStopped(stop);
    visit(std::move(entry));
  }
}
std::string TeiDictionary::indexTitle() const { return reader_->indexTitle(); }
std::filesystem::path TeiDictionary::indexSourceURL() const { return reader_->url(); }

}  // namespace tarnwick::classic_adapters
