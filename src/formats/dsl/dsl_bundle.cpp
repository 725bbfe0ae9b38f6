/*
 * Opens a zip archive once, at construction, and passes each name look-up on to it.
 */
#include "formats/dsl/dsl_bundle.h"

#include <utility>

namespace tarnwick::dsl {

// The archive opens from url_, as the parameter is already moved from; url_ must therefore stay
// declared before archive_.
DSLBundle::DSLBundle(std::filesystem::path url)
    : url_(std::move(url)), archive_(std::make_shared<const codec::ZipArchive>(url_)) {}

std::optional<codec::Bytes> DSLBundle::bytesForName(std::string_view name) const {
  return archive_->bytesForName(name);
}

}  // namespace tarnwick::dsl
