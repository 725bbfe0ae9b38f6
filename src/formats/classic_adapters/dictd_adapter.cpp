/*
 * Serves a dictd dictionary through the program's own dictionary interface by handing each call to
 * a shared, read-only reader. Only looked-up entries need converting; counts are cast, and titles
 * and word lists go out as the reader gives them.
 */
#include "formats/classic_adapters/classic_adapters.h"
#include "formats/classic_adapters/classic_conversion.h"
#include "formats/dictd/dictd_dictionary.h"

namespace tarnwick::classic_adapters {

std::shared_ptr<const DictdDictionary> DictdDictionary::open(const std::filesystem::path& indexURL) {
  return std::make_shared<const DictdDictionary>(std::make_shared<const dictd::DictdDictionary>(indexURL));
}

DictdDictionary::DictdDictionary(std::shared_ptr<const dictd::DictdDictionary> reader) : reader_(std::move(reader)) {}

// Works from the path alone, with no dictionary object needed, and passes on an empty result when
// the reader gives no count.
std::optional<std::int64_t> DictdDictionary::headwordCount(const std::filesystem::path& indexURL) {
  return dictd::DictdDictionary::headwordCount(indexURL);
}

// This and name() return references, not copies, so a caller that may outlive this object has to
// copy the value.
const std::filesystem::path& DictdDictionary::indexURL() const { return reader_->indexURL(); }
const std::optional<std::string>& DictdDictionary::name() const { return reader_->name(); }

std::string DictdDictionary::title() const { return reader_->title(); }
std::size_t DictdDictionary::headwordCount() const { return static_cast<std::size_t>(reader_->headwordCount()); }

std::vector<dict::DictionaryEntry> DictdDictionary::lookupExact(std::string_view word) const {
  return convertEntries(reader_->lookupExact(word), format(), MarkupRule::carried);
}

std::vector<std::string> DictdDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return reader_->prefixMatching(prefix, limit);
}

std::vector<std::string> DictdDictionary::allHeadwords() const { return reader_->allHeadwords(); }

}  // namespace tarnwick::classic_adapters
