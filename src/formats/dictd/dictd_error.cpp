#include "formats/dictd/dictd_error.h"

#include <string>

namespace tarnwick::dictd {

DictdError::DictdError(Kind kind, std::filesystem::path url, const char* what)
    : std::runtime_error(std::string(what) + ": " + url.string()), kind_(kind), url_(std::move(url)) {}

DictdError DictdError::fileNotReadable(std::filesystem::path indexURL) {
  return DictdError(Kind::fileNotReadable, std::move(indexURL), "dictd index not readable");
}

DictdError DictdError::emptyIndex(std::filesystem::path indexURL) {
  return DictdError(Kind::emptyIndex, std::move(indexURL), "dictd index has no valid line");
}

DictdError DictdError::missingDataFile(std::filesystem::path base) {
  return DictdError(Kind::missingDataFile, std::move(base), "dictd data file missing (.dict or .dict.dz)");
}

}  // namespace tarnwick::dictd
