#include "formats/tei/tei_error.h"

#include <exception>
#include <string>

#include "base/error.h"

namespace tarnwick::tei {

TeiError TeiError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  // A gzip failure (codec::GzipException) counts as malformed, a refused open as its own.
  const base::ErrorCategory category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  // A file that is there but damaged or too large says why.
  std::string message = "TEI file not readable: " + url.string();
  if (cause && (category == base::ErrorCategory::malformed || category == base::ErrorCategory::tooLarge)) {
    message = std::string(category == base::ErrorCategory::malformed ? "TEI file damaged: " : "TEI file too large: ") +
              url.string();
    message += base::whatInParentheses(cause);
  }
  return TeiError(Kind::fileNotReadable, category, std::move(url), message, std::move(cause));
}

TeiError TeiError::notTei(std::filesystem::path url) {
  const std::string message = "no TEI entries in " + url.string();
  return TeiError(Kind::notTei, base::ErrorCategory::notThisFormat, std::move(url), message, nullptr);
}

}  // namespace tarnwick::tei
