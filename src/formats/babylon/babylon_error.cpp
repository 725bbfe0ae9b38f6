/*
 * Builds the reader's errors, each factory fixing the kind, category, message and the Details that
 * carry the file and cause. Values derived from the path or the cause are computed first, because
 * both are moved into the error at the end.
 */
#include "formats/babylon/babylon_error.h"

namespace tarnwick::babylon {

BabylonError BabylonError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const std::string message = "Babylon file not readable: " + url.string();
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  // The path is copied here, since url itself is still needed for the error's own url_.
  Details details{url, std::nullopt, std::move(cause)};
  return BabylonError(Kind::fileNotReadable, category, std::move(url), message, std::move(details));
}

BabylonError BabylonError::noEntries(std::filesystem::path url) {
  const std::string message = "Babylon file holds no entries: " + url.string();
  Details details{url, std::nullopt, nullptr};
  return BabylonError(Kind::noEntries, base::ErrorCategory::notThisFormat, std::move(url), message,
                      std::move(details));
}

BabylonError BabylonError::badHeader(std::filesystem::path file) {
  // url_ stays empty and the file goes only into Details, so two badHeader errors compare equal
  // even for different files.
  return BabylonError(Kind::badHeader, base::ErrorCategory::malformed, {}, "Babylon file has a bad header or block",
                      Details{std::move(file), std::nullopt, nullptr});
}

BabylonError BabylonError::decompressionFailed(std::filesystem::path file, std::exception_ptr cause) {
  std::string message = "Babylon block stream does not decompress";
  if (cause) message += base::whatInParentheses(cause);
  // A stream past the memory cap is too large, not damaged.
  const auto category = base::categoryOf(cause) == base::ErrorCategory::tooLarge ? base::ErrorCategory::tooLarge
                                                                                 : base::ErrorCategory::malformed;
  return BabylonError(Kind::decompressionFailed, category, {}, message,
                      Details{std::move(file), std::nullopt, std::move(cause)});
}

}  // namespace tarnwick::babylon
