#include "formats/slob/slob_error.h"

#include <utility>

namespace tarnwick::slob {

SlobError SlobError::fileNotReadable(std::filesystem::path url) {
  SlobError e(Kind::fileNotReadable, "Slob file not readable: " + url.string());
  e.url_ = std::move(url);
  return e;
}

SlobError SlobError::notSlob(std::filesystem::path url) {
  SlobError e(Kind::notSlob, "not a Slob file: " + url.string());
  e.url_ = std::move(url);
  return e;
}

SlobError SlobError::unsupportedEncoding(std::string encoding) {
  SlobError e(Kind::unsupportedEncoding, "unsupported Slob text encoding: " + encoding);
  e.encoding_ = std::move(encoding);
  return e;
}

SlobError SlobError::noEntries(std::filesystem::path url) {
  SlobError e(Kind::noEntries, "Slob file without refs: " + url.string());
  e.url_ = std::move(url);
  return e;
}

SlobError SlobError::malformedArchive() { return SlobError(Kind::malformedArchive, "malformed Slob file"); }

}  // namespace tarnwick::slob
