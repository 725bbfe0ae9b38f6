/*
 * Builds each error through the private constructor, which fixes kind, message, category and
 * details. Except for malformedArchive, the factory then moves the value that equality compares
 * into its own member. That move comes last, because the message and details are made from the
 * same argument.
 */
#include "formats/slob/slob_error.h"

#include <utility>

namespace tarnwick::slob {

SlobError SlobError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  // Read before the cause is moved into the details below, which leaves the parameter null.
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  SlobError e(Kind::fileNotReadable, "Slob file not readable: " + url.string(), category,
              {.path = url, .offset = std::nullopt, .cause = std::move(cause)});
  e.url_ = std::move(url);
  return e;
}

SlobError SlobError::notSlob(std::filesystem::path url) {
  SlobError e(Kind::notSlob, "not a Slob file: " + url.string(), base::ErrorCategory::notThisFormat,
              {.path = url, .offset = 0, .cause = nullptr});
  e.url_ = std::move(url);
  return e;
}

SlobError SlobError::unsupportedEncoding(std::string encoding, std::filesystem::path file) {
  SlobError e(Kind::unsupportedEncoding, "unsupported Slob text encoding: " + encoding,
              base::ErrorCategory::unsupported, {.path = std::move(file), .offset = std::nullopt, .cause = nullptr});
  e.encoding_ = std::move(encoding);
  return e;
}

SlobError SlobError::noEntries(std::filesystem::path url) {
  SlobError e(Kind::noEntries, "Slob file without refs: " + url.string(), base::ErrorCategory::malformed,
              {.path = url, .offset = std::nullopt, .cause = nullptr});
  e.url_ = std::move(url);
  return e;
}

// Sets no payload, so two of these compare equal even when their paths or offsets differ.
SlobError SlobError::malformedArchive(std::filesystem::path file, std::optional<std::uint64_t> offset) {
  return SlobError(Kind::malformedArchive, "malformed Slob file", base::ErrorCategory::malformed,
                   {.path = std::move(file), .offset = offset, .cause = nullptr});
}

}  // namespace tarnwick::slob
