#include "formats/lsd/lsd_error.h"

#include <utility>

#include <fmt/format.h>

namespace tarnwick::lsd {

LSDError LSDError::fileNotReadable(std::filesystem::path url) {
  LSDError e(Kind::fileNotReadable, "LSD file not readable: " + url.string());
  e.url_ = std::move(url);
  return e;
}

LSDError LSDError::notLSD(std::filesystem::path url) {
  LSDError e(Kind::notLSD, "not an LSD file: " + url.string());
  e.url_ = std::move(url);
  return e;
}

LSDError LSDError::unsupportedVersion(std::uint32_t version) {
  LSDError e(Kind::unsupportedVersion, fmt::format("unsupported LSD version {:#x}", version));
  e.version_ = version;
  return e;
}

LSDError LSDError::malformedArchive() { return LSDError(Kind::malformedArchive, "malformed LSD file"); }

}  // namespace tarnwick::lsd
