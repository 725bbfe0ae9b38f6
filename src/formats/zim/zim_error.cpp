#include "formats/zim/zim_error.h"

#include <utility>

namespace tarnwick::zim {

ZimError ZimError::fileNotReadable(std::filesystem::path url) {
  ZimError e(Kind::fileNotReadable, "ZIM file not readable: " + url.string());
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::notZim(std::filesystem::path url) {
  ZimError e(Kind::notZim, "not a ZIM file: " + url.string());
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::noArticles(std::filesystem::path url) {
  ZimError e(Kind::noArticles, "ZIM file without articles: " + url.string());
  e.url_ = std::move(url);
  return e;
}

ZimError ZimError::malformedArchive() { return ZimError(Kind::malformedArchive, "malformed ZIM file"); }

}  // namespace tarnwick::zim
