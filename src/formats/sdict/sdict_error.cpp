/*
 * Builds the reader's opening errors, one factory for each kind. Each composes its message first,
 * while the path or method is still intact, then copies the path into the base record and moves
 * the original into the error itself.
 */
#include "formats/sdict/sdict_error.h"

namespace tarnwick::sdict {

SdictError SdictError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  const std::string message = "Sdict file not readable: " + url.string();
  // The category has to be read from the cause before the next line moves the cause away.
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  Details details{url, std::nullopt, std::move(cause)};
  return SdictError(Kind::fileNotReadable, category, std::move(url), {}, message, std::move(details));
}

SdictError SdictError::notSdict(std::filesystem::path url) {
  const std::string message = "not an Sdict file: " + url.string();
  Details details{url, 0, nullptr};
  return SdictError(Kind::notSdict, base::ErrorCategory::notThisFormat, std::move(url), {}, message,
                    std::move(details));
}

SdictError SdictError::unsupportedCompression(std::string method, std::filesystem::path file) {
  const std::string message = "Sdict compression not supported: " + method;
  // The file goes only into the base record, so url() is empty for this kind and equality compares
  // the method text alone.
  return SdictError(Kind::unsupportedCompression, base::ErrorCategory::unsupported, {}, std::move(method), message,
                    Details{std::move(file), std::nullopt, nullptr});
}

SdictError SdictError::noEntries(std::filesystem::path url) {
  const std::string message = "Sdict file holds no entries: " + url.string();
  Details details{url, std::nullopt, nullptr};
  return SdictError(Kind::noEntries, base::ErrorCategory::malformed, std::move(url), {}, message,
                    std::move(details));
}

}  // namespace tarnwick::sdict
