/*
 * Builds the errors that opening an Apple dictionary bundle can raise. Each factory fixes the kind
 * and picks the category, which for notAppleDictionary and fileNotReadable is the cause's own when
 * there is one. All of them end in the private constructor, which joins location and message into
 * the base error's text.
 */
#include "formats/apple/apple_dictionary_error.h"

#include <string>

namespace tarnwick::apple {

// The base is built before the members, so it copies url into the text and the details while the
// parameter is still whole; url_ takes it over last.
AppleDictionaryError::AppleDictionaryError(Kind kind, base::ErrorCategory category, std::filesystem::path url,
                                           const char* what, std::exception_ptr cause)
    : base::Error(category, url.string() + ": " + what, Details{url, std::nullopt, std::move(cause)}),
      kind_(kind),
      url_(std::move(url)) {}

AppleDictionaryError AppleDictionaryError::notAppleDictionary(std::filesystem::path url, std::exception_ptr cause) {
  // The category has to be read before the cause is moved into the constructor call.
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::notThisFormat;
  return AppleDictionaryError(Kind::notAppleDictionary, category, std::move(url), "not an Apple dictionary bundle",
                              std::move(cause));
}

AppleDictionaryError AppleDictionaryError::missingBodyData(std::filesystem::path url) {
  return AppleDictionaryError(Kind::missingBodyData, base::ErrorCategory::notFound, std::move(url),
                              "the bundle has no Body.data");
}

AppleDictionaryError AppleDictionaryError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  return AppleDictionaryError(Kind::fileNotReadable, category, std::move(url), "the file cannot be read",
                              std::move(cause));
}

AppleDictionaryError AppleDictionaryError::noEntries(std::filesystem::path url, std::exception_ptr cause) {
  // Kept in a local because the constructor receives just a pointer to its characters.
  const std::string what = "the bundle holds no entries" + base::whatInParentheses(cause);
  return AppleDictionaryError(Kind::noEntries, base::ErrorCategory::malformed, std::move(url), what.c_str(),
                              std::move(cause));
}

}  // namespace tarnwick::apple
