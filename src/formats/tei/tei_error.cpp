#include "formats/tei/tei_error.h"

namespace tarnwick::tei {

TeiError TeiError::fileNotReadable(std::filesystem::path url) {
  const std::string message = "TEI file not readable: " + url.string();
  return TeiError(Kind::fileNotReadable, std::move(url), message);
}

TeiError TeiError::notTei(std::filesystem::path url) {
  const std::string message = "no TEI entries in " + url.string();
  return TeiError(Kind::notTei, std::move(url), message);
}

}  // namespace tarnwick::tei
