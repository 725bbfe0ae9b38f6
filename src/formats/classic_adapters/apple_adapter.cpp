/*
 * Presents an opened Apple reader through the program's dictionary, body-index and resource
 * interfaces. open() has the reader load the bundle and wraps the result; from then on each call
 * goes to that shared reader, and entries, language pairs and resources are converted on the way
 * back. The adapter keeps no state besides the reader pointer.
 */
#include "base/error.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/classic_adapters/classic_adapters.h"
#include "formats/classic_adapters/classic_conversion.h"

namespace tarnwick::classic_adapters {

std::shared_ptr<const AppleDictionary> AppleDictionary::open(const std::filesystem::path& bundleURL) {
  // The reader opens first, so if that throws no adapter is created.
  return std::make_shared<const AppleDictionary>(apple::AppleDictionary::open(bundleURL));
}

// `reader` must not be null: the forwarding members dereference it without a check.
AppleDictionary::AppleDictionary(std::shared_ptr<const apple::AppleDictionary> reader) : reader_(std::move(reader)) {}

const std::filesystem::path& AppleDictionary::bundleURL() const { return reader_->bundleURL(); }
const std::string& AppleDictionary::name() const { return reader_->name(); }
const std::optional<std::string>& AppleDictionary::css() const { return reader_->css(); }
const std::filesystem::path& AppleDictionary::resourcesDirectory() const { return reader_->resourcesDirectory(); }

std::string AppleDictionary::title() const { return reader_->name(); }
std::optional<dict::LanguagePair> AppleDictionary::languagePair() const { return convertPair(reader_->languagePair()); }
// The cast to an unsigned type relies on the reader's count not being negative.
std::size_t AppleDictionary::headwordCount() const { return static_cast<std::size_t>(reader_->headwordCount()); }

std::vector<dict::DictionaryEntry> AppleDictionary::lookupExact(std::string_view word) const {
  // The adapter's own format() is stamped on every result, whatever sourceFormat the reader's
  // entry carried.
  return convertEntries(reader_->lookupExact(word), format(), MarkupRule::rendered);
}

std::vector<std::string> AppleDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return reader_->prefixMatching(prefix, limit);
}

std::vector<std::string> AppleDictionary::allHeadwords() const { return reader_->allHeadwords(); }
std::optional<std::vector<std::uint8_t>> AppleDictionary::embeddedIconData() const { return reader_->embeddedIconData(); }

void AppleDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                 std::stop_token stop) const {
  // The complete list is read and converted before the first visit, so memory use follows the
  // whole dictionary and `stop` has no effect until the loop begins. It is then checked before
  // each entry, never in the middle of a visit.
  for (auto& entry : convertIndexEntries(reader_->indexEntries())) {
    base::throwIfStopped(stop);
    visit(std::move(entry));
  }
}
std::string AppleDictionary::indexTitle() const { return reader_->name(); }
std::filesystem::path AppleDictionary::indexSourceURL() const { return reader_->bundleURL(); }
std::optional<std::string> AppleDictionary::indexCSS() const { return reader_->css(); }

std::optional<dict::DictionaryResource> AppleDictionary::resourceForPath(std::string_view path) const {
  auto resource = reader_->resourceForPath(path);
  if (!resource) return std::nullopt;
  // `resource` is a local copy, so its bytes can be moved out instead of duplicated.
  return dict::DictionaryResource{std::move(resource->data), std::move(resource->mimeType)};
}

}  // namespace tarnwick::classic_adapters
