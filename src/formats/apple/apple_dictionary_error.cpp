#include "formats/apple/apple_dictionary_error.h"

#include <string>

namespace tarnwick::apple {

AppleDictionaryError::AppleDictionaryError(Kind kind, std::filesystem::path url, const char* what)
    : std::runtime_error(url.string() + ": " + what), kind_(kind), url_(std::move(url)) {}

AppleDictionaryError AppleDictionaryError::notAppleDictionary(std::filesystem::path url) {
  return AppleDictionaryError(Kind::notAppleDictionary, std::move(url), "not an Apple dictionary bundle");
}

AppleDictionaryError AppleDictionaryError::missingBodyData(std::filesystem::path url) {
  return AppleDictionaryError(Kind::missingBodyData, std::move(url), "the bundle has no Body.data");
}

AppleDictionaryError AppleDictionaryError::fileNotReadable(std::filesystem::path url) {
  return AppleDictionaryError(Kind::fileNotReadable, std::move(url), "the file cannot be read");
}

AppleDictionaryError AppleDictionaryError::noEntries(std::filesystem::path url) {
  return AppleDictionaryError(Kind::noEntries, std::move(url), "the bundle holds no entries");
}

}  // namespace tarnwick::apple
