/*
 * Builds each ZimError with a message, a category and details for base::Error; the factories that
 * name a file also keep its path in url_, which equality compares.
 */
#include "formats/zim/zim_error.h"

#include <utility>

namespace tarnwick::zim {

ZimError ZimError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  // Read before cause is moved into the details below.
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  // The details take a copy of the path, because url itself is moved into url_ afterwards.
  ZimError e(Kind::fileNotReadable, "ZIM file not readable: " + url.string(), category,
             {.path = url, .offset = std::nullopt, .cause = std::move(cause)});
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::notZim(std::filesystem::path url) {
  ZimError e(Kind::notZim, "not a ZIM file: " + url.string(), base::ErrorCategory::notThisFormat,
             {.path = url, .offset = 0, .cause = nullptr});
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::noArticles(std::filesystem::path url) {
  ZimError e(Kind::noArticles, "ZIM file without articles: " + url.string(), base::ErrorCategory::malformed,
             {.path = url, .offset = std::nullopt, .cause = nullptr});
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::malformedArchive(std::filesystem::path file, std::optional<std::uint64_t> offset) {
  // url_ stays empty here, so malformed archives compare equal whatever their path or offset.
  return ZimError(Kind::malformedArchive, "malformed ZIM file", base::ErrorCategory::malformed,
                  {.path = std::move(file), .offset = offset, .cause = nullptr});
}

}  // namespace tarnwick::zim
