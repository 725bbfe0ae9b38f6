#include "formats/stardict/stardict_error.h"

#include <string>

namespace tarnwick::stardict {

StarDictError::StarDictError(Kind kind, std::filesystem::path url, const char* what)
    : std::runtime_error(url.empty() ? std::string(what) : std::string(what) + ": " + url.string()),
      kind_(kind),
      url_(std::move(url)) {}

StarDictError StarDictError::notAnIfoFile(std::filesystem::path url) {
  return StarDictError(Kind::notAnIfoFile, std::move(url), "not a StarDict information file");
}
StarDictError StarDictError::missingIndexFile(std::filesystem::path base) {
  return StarDictError(Kind::missingIndexFile, std::move(base), "StarDict index missing (.idx or .idx.gz)");
}
StarDictError StarDictError::missingDictFile(std::filesystem::path base) {
  return StarDictError(Kind::missingDictFile, std::move(base), "StarDict data missing (.dict or .dict.dz)");
}
StarDictError StarDictError::fileNotReadable(std::filesystem::path url) {
  return StarDictError(Kind::fileNotReadable, std::move(url), "StarDict file not readable");
}
StarDictError StarDictError::unsupported64BitOffsets() {
  return StarDictError(Kind::unsupported64BitOffsets, {}, "StarDict index with 64-bit offsets");
}
StarDictError StarDictError::corruptIndex() {
  return StarDictError(Kind::corruptIndex, {}, "StarDict index holds no entry");
}

}  // namespace tarnwick::stardict
