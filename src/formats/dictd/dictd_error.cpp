/*
 * Builds the dictd reader's errors. Each factory settles a category, taken from the cause when
 * there is one, then picks a fixed wording to match and hands both to the private constructor.
 * That constructor composes the full message before the base::Error part is built, so what()
 * already holds the wording, the path and, where useful, the text of the underlying error.
 */
#include "formats/dictd/dictd_error.h"

#include <exception>
#include <string>

namespace tarnwick::dictd {

namespace {

base::ErrorCategory categoryOr(const std::exception_ptr& cause, base::ErrorCategory fallback) {
  return cause ? base::categoryOf(cause) : fallback;
}

// A data file that is there but cannot be used says why: the reason underneath follows.
const char* dataFileWhat(base::ErrorCategory category) {
  // The category alone selects the wording, so a cause categorised as malformed, notThisFormat or
  // unsupported reads as "damaged".
  switch (category) {
    case base::ErrorCategory::notFound: return "dictd data file missing (.dict or .dict.dz)";
    case base::ErrorCategory::malformed:
    case base::ErrorCategory::notThisFormat:
    case base::ErrorCategory::unsupported: return "dictd data file damaged";
    case base::ErrorCategory::tooLarge: return "dictd data file too large";
    case base::ErrorCategory::unreadable: return "dictd data file not readable";
    case base::ErrorCategory::cancelled: return "dictd data file not opened (cancelled)";
  }
  return "dictd data file not opened";
}

// The message: what, the location, and the reason underneath when it is not a plain absence.
std::string messageOf(const char* what, const std::filesystem::path& url, const std::exception_ptr& cause,
                      base::ErrorCategory category) {
  std::string message = std::string(what) + ": " + url.string();
  // An absent file or a cancellation is fully told by the wording itself, so the cause's text
  // would only repeat it.
  if (!cause || category == base::ErrorCategory::notFound || category == base::ErrorCategory::cancelled) return message;
  try {
    // An exception_ptr can only be looked into by rethrowing it. A cause that is not a
    // std::exception has no text to add, and the message then ends after the path.
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    message += " (" + std::string(e.what()) + ")";
  } catch (...) {
  }
  return message;
}

}  // namespace

// The base is initialised before the members, so the message and Details read url while it is
// still whole; only then is it moved into url_.
DictdError::DictdError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                       std::exception_ptr cause)
    : base::Error(category, messageOf(what, url, cause, category), Details{url, std::nullopt, cause}),
      kind_(kind),
      url_(std::move(url)) {}

DictdError DictdError::fileNotReadable(std::filesystem::path indexURL, std::exception_ptr cause) {
  // Worked out before cause is moved into the constructor call below.
  const auto category = categoryOr(cause, base::ErrorCategory::unreadable);
  // An index that is there but cannot be used says why.
  const char* what = "dictd index not readable";
  if (category == base::ErrorCategory::malformed) what = "dictd index damaged";
  if (category == base::ErrorCategory::tooLarge) what = "dictd index too large";
  return DictdError(Kind::fileNotReadable, category, std::move(indexURL), what, std::move(cause));
}

DictdError DictdError::emptyIndex(std::filesystem::path indexURL) {
  return DictdError(Kind::emptyIndex, base::ErrorCategory::notThisFormat, std::move(indexURL),
                    "dictd index has no valid line", nullptr);
}

DictdError DictdError::missingDataFile(std::filesystem::path base, std::exception_ptr cause) {
  // Without a cause the category is notFound, which gives the "missing" wording.
  const auto category = categoryOr(cause, base::ErrorCategory::notFound);
  return DictdError(Kind::missingDataFile, category, std::move(base), dataFileWhat(category), std::move(cause));
}

}  // namespace tarnwick::dictd
