#include "formats/babylon/babylon_error.h"

namespace tarnwick::babylon {

BabylonError BabylonError::fileNotReadable(std::filesystem::path url) {
  const std::string message = "Babylon file not readable: " + url.string();
  return BabylonError(Kind::fileNotReadable, std::move(url), message);
}

BabylonError BabylonError::noEntries(std::filesystem::path url) {
  const std::string message = "Babylon file holds no entries: " + url.string();
  return BabylonError(Kind::noEntries, std::move(url), message);
}

BabylonError BabylonError::badHeader() { return BabylonError(Kind::badHeader, {}, "Babylon file has a bad header or block"); }

BabylonError BabylonError::decompressionFailed() {
  return BabylonError(Kind::decompressionFailed, {}, "Babylon block stream does not decompress");
}

}  // namespace tarnwick::babylon
