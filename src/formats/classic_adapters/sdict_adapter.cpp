/*
 * Puts an Sdict reader behind the program's own dictionary interface. The reader is shared and
 * const, lookups and the language pair are converted to the dict types, and the rest is passed
 * through.
 */
#include "formats/classic_adapters/classic_adapters.h"
#include "formats/classic_adapters/classic_conversion.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/sdict/sdict_format.h"

namespace tarnwick::classic_adapters {

// The adapter's public magic and the reader's own constant are defined apart; changing just one of
// them stops the build here.
static_assert(SdictDictionary::magic == sdict::format::kMagic);

std::shared_ptr<const SdictDictionary> SdictDictionary::open(const std::filesystem::path& url) {
  // The reader is opened first, so when that throws no adapter is ever built.
  return std::make_shared<const SdictDictionary>(sdict::SdictDictionary::open(url));
}

SdictDictionary::SdictDictionary(std::shared_ptr<const sdict::SdictDictionary> reader) : reader_(std::move(reader)) {}

const std::filesystem::path& SdictDictionary::fileURL() const { return reader_->fileURL(); }

std::string SdictDictionary::title() const { return reader_->name(); }
// The reader has its own pair type, hence the conversion instead of a plain return.
std::optional<dict::LanguagePair> SdictDictionary::languagePair() const { return convertPair(reader_->pair()); }
std::size_t SdictDictionary::headwordCount() const { return static_cast<std::size_t>(reader_->headwordCount()); }

std::vector<dict::DictionaryEntry> SdictDictionary::lookupExact(std::string_view word) const {
  return convertEntries(reader_->lookupExact(word), format(), MarkupRule::carried);
}

std::vector<std::string> SdictDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return reader_->prefixMatching(prefix, limit);
}

std::vector<std::string> SdictDictionary::allHeadwords() const { return reader_->allHeadwords(); }

}  // namespace tarnwick::classic_adapters
