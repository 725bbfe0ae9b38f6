#include "formats/dictd/dictd_error.h"

#include <string>

namespace tarnwick::dictd {

namespace {

base::ErrorCategory categoryOr(const std::exception_ptr& cause, base::ErrorCategory fallback) {
  return cause ? base::categoryOf(cause) : fallback;
}

}  // namespace

DictdError::DictdError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                       std::exception_ptr cause)
    : base::Error(category, std::string(what) + ": " + url.string(), Details{url, std::nullopt, std::move(cause)}),
      kind_(kind),
      url_(std::move(url)) {}

DictdError DictdError::fileNotReadable(std::filesystem::path indexURL, std::exception_ptr cause) {
  const auto category = categoryOr(cause, base::ErrorCategory::unreadable);
  return DictdError(Kind::fileNotReadable, category, std::move(indexURL), "dictd index not readable",
                    std::move(cause));
}

DictdError DictdError::emptyIndex(std::filesystem::path indexURL) {
  return DictdError(Kind::emptyIndex, base::ErrorCategory::notThisFormat, std::move(indexURL),
                    "dictd index has no valid line", nullptr);
}

DictdError DictdError::missingDataFile(std::filesystem::path base, std::exception_ptr cause) {
  const auto category = categoryOr(cause, base::ErrorCategory::notFound);
  return DictdError(Kind::missingDataFile, category, std::move(base), "dictd data file missing (.dict or .dict.dz)",
                    std::move(cause));
}

}  // namespace tarnwick::dictd
