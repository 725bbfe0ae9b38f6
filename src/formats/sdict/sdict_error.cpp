#include "formats/sdict/sdict_error.h"

namespace tarnwick::sdict {

SdictError SdictError::fileNotReadable(std::filesystem::path url) {
  const std::string message = "Sdict file not readable: " + url.string();
  return SdictError(Kind::fileNotReadable, std::move(url), {}, message);
}

SdictError SdictError::notSdict(std::filesystem::path url) {
  const std::string message = "not an Sdict file: " + url.string();
  return SdictError(Kind::notSdict, std::move(url), {}, message);
}

SdictError SdictError::unsupportedCompression(std::string method) {
  const std::string message = "Sdict compression not supported: " + method;
  return SdictError(Kind::unsupportedCompression, {}, std::move(method), message);
}

SdictError SdictError::noEntries(std::filesystem::path url) {
  const std::string message = "Sdict file holds no entries: " + url.string();
  return SdictError(Kind::noEntries, std::move(url), {}, message);
}

}  // namespace tarnwick::sdict
