#include "formats/stardict/stardict_error.h"

#include <string>

namespace tarnwick::stardict {

namespace {

base::ErrorCategory categoryOr(const std::exception_ptr& cause, base::ErrorCategory fallback) {
  return cause ? base::categoryOf(cause) : fallback;
}

}  // namespace

StarDictError::StarDictError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                             std::exception_ptr cause)
    : base::Error(category, url.empty() ? std::string(what) : std::string(what) + ": " + url.string(),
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
  return StarDictError(Kind::missingDictFile, category, std::move(base), "StarDict data missing (.dict or .dict.dz)",
                       std::move(cause));
}
StarDictError StarDictError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const auto category = categoryOr(cause, base::ErrorCategory::unreadable);
  return StarDictError(Kind::fileNotReadable, category, std::move(url), "StarDict file not readable",
                       std::move(cause));
}
StarDictError StarDictError::unsupported64BitOffsets() {
  return StarDictError(Kind::unsupported64BitOffsets, base::ErrorCategory::unsupported, {},
                       "StarDict index with 64-bit offsets");
}
StarDictError StarDictError::corruptIndex() {
  return StarDictError(Kind::corruptIndex, base::ErrorCategory::malformed, {}, "StarDict index holds no entry");
}

}  // namespace tarnwick::stardict
