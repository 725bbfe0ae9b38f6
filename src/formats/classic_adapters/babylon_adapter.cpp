/*
 * Presents an opened Babylon reader as a searchable dictionary and a source for the body index.
 * Look-ups and index entries pass through the shared conversion functions, while names, paths and
 * word lists come straight from the reader, which this adapter keeps alive through its shared
 * pointer.
 */
#include "base/error.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/classic_adapters/classic_adapters.h"
#include "formats/classic_adapters/classic_conversion.h"

namespace tarnwick::classic_adapters {

std::shared_ptr<const BabylonDictionary> BabylonDictionary::open(const std::filesystem::path& url) {
  return std::make_shared<const BabylonDictionary>(babylon::BabylonDictionary::open(url));
}

// Takes a share in the reader, which must not be null because later calls do not test it.
BabylonDictionary::BabylonDictionary(std::shared_ptr<const babylon::BabylonDictionary> reader)
    : reader_(std::move(reader)) {}

const std::filesystem::path& BabylonDictionary::sourceURL() const { return reader_->sourceURL(); }
const std::string& BabylonDictionary::name() const { return reader_->name(); }

std::string BabylonDictionary::title() const { return reader_->name(); }
std::size_t BabylonDictionary::headwordCount() const { return static_cast<std::size_t>(reader_->headwordCount()); }

std::vector<dict::DictionaryEntry> BabylonDictionary::lookupExact(std::string_view word) const {
  // The reader's result is a temporary, so the conversion can take its strings over without
  // copying them.
  return convertEntries(reader_->lookupExact(word), format(), MarkupRule::rendered);
}

std::vector<std::string> BabylonDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return reader_->prefixMatching(prefix, limit);
}

std::vector<std::string> BabylonDictionary::allHeadwords() const { return reader_->allHeadwords(); }

void BabylonDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                 std::stop_token stop) const {
  // The converted list lives until the loop ends, and each entry is moved into `visit`, which may
  // keep it. An exception from `visit` ends the walk with the remaining entries unvisited.
  for (auto& entry : convertIndexEntries(reader_->indexEntries())) {
    base::throwIfStopped(stop);
    visit(std::move(entry));
  }
}
std::string BabylonDictionary::indexTitle() const { return reader_->name(); }
std::filesystem::path BabylonDictionary::indexSourceURL() const { return reader_->sourceURL(); }

}  // namespace tarnwick::classic_adapters
