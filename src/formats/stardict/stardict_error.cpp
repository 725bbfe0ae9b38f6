/*
 * Builds the StarDict reader's errors: each named factory fixes the kind and a base wording, and
 * hands them to the one private constructor, which composes what(). The two factories that accept
 * a cause take their category from it, so a failure underneath keeps its classification, and the
 * wording follows that category.
 */
#include "formats/stardict/stardict_error.h"

#include <exception>
#include <string>

#include "base/error.h"

namespace tarnwick::stardict {

namespace {

// Without a cause there is nothing to classify, so the factory's own default stands: notFound for
// the article data, unreadable for other files.
base::ErrorCategory categoryOr(const std::exception_ptr& cause, base::ErrorCategory fallback) {
  return cause ? base::categoryOf(cause) : fallback;
}

// " (the reason underneath)" when it is not a plain absence or a stop.
std::string reasonOf(const std::exception_ptr& cause, base::ErrorCategory category) {
  // An empty result makes what() end at the location.
  if (category == base::ErrorCategory::notFound || category == base::ErrorCategory::cancelled) return {};
  return base::whatInParentheses(cause);
}

}  // namespace

// The base is built before the members, so the message and Details still read `url` intact; only
// the last initializer moves it away. An empty `url` also drops the ": " separator.
StarDictError::StarDictError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                             std::exception_ptr cause, const std::string& reason)
    : base::Error(category, (url.empty() ? std::string(what) : std::string(what) + ": " + url.string()) + reason,
                  Details{url, std::nullopt, std::move(cause)}),
      kind_(kind),
      url_(std::move(url)) {}

StarDictError StarDictError::notAnIfoFile(std::filesystem::path url) {
  return StarDictError(Kind::notAnIfoFile, base::ErrorCategory::notThisFormat, std::move(url),
                       "not a StarDict information file");
}
StarDictError StarDictError::missingIndexFile(std::filesystem::path base) {
  return StarDictError(Kind::missingIndexFile, base::ErrorCategory::notFound, std::move(base),
                       "StarDict index missing (.idx or .idx.gz)");
}
StarDictError StarDictError::missingDictFile(std::filesystem::path base, std::exception_ptr cause) {
  const auto category = categoryOr(cause, base::ErrorCategory::notFound);
  // Only an absent file is "missing"; one that is there says what is wrong with it.
  const char* what = "StarDict data missing (.dict or .dict.dz)";
  // There is no default, so a category without a case here would keep the "missing" wording.
  switch (category) {
    case base::ErrorCategory::notFound: break;
    case base::ErrorCategory::malformed:
    case base::ErrorCategory::notThisFormat:
    case base::ErrorCategory::unsupported: what = "StarDict data damaged"; break;
    case base::ErrorCategory::tooLarge: what = "StarDict data too large"; break;
    case base::ErrorCategory::unreadable: what = "StarDict data not readable"; break;
    case base::ErrorCategory::cancelled: what = "StarDict data not opened (cancelled)"; break;
  }
  // The kind stays missingDictFile for damaged or oversized data too; only the category and the
  // text tell these apart.
  return StarDictError(Kind::missingDictFile, category, std::move(base), what, std::move(cause),
                       reasonOf(cause, category));
}
StarDictError StarDictError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const auto category = categoryOr(cause, base::ErrorCategory::unreadable);
  // A file that is there but cannot be used says why.
  const char* what = "StarDict file not readable";
  // Any category other than these two, notFound included, keeps the "not readable" wording.
  if (category == base::ErrorCategory::malformed) what = "StarDict file damaged";
  if (category == base::ErrorCategory::tooLarge) what = "StarDict file too large";
  return StarDictError(Kind::fileNotReadable, category, std::move(url), what, std::move(cause), reasonOf(cause, category));
}
StarDictError StarDictError::unsupported64BitOffsets() {
  return StarDictError(Kind::unsupported64BitOffsets, base::ErrorCategory::unsupported, {},
                       "StarDict index with 64-bit offsets");
}
StarDictError StarDictError::corruptIndex() {
  return StarDictError(Kind::corruptIndex, base::ErrorCategory::malformed, {}, "StarDict index holds no entry");
}

}  // namespace tarnwick::stardict
