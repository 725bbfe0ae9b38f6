#include "formats/tei/tei_error.h"

namespace tarnwick::tei {

TeiError TeiError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const std::string message = "TEI file not readable: " + url.string();
  // A gzip failure (codec::GzipException) counts as malformed, a refused open as its own.
  const base::ErrorCategory category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  return TeiError(Kind::fileNotReadable, category, std::move(url), message, std::move(cause));
}

TeiError TeiError::notTei(std::filesystem::path url) {
  const std::string message = "no TEI entries in " + url.string();
  return TeiError(Kind::notTei, base::ErrorCategory::notThisFormat, std::move(url), message, nullptr);
}

}  // namespace tarnwick::tei
