#include "formats/xdxf/xdxf_error.h"

#include <string>
#include <utility>

namespace tarnwick::xdxf {

XdxfError::XdxfError(Kind kind, std::filesystem::path url, const char* what)
    : std::runtime_error(std::string(what) + ": " + url.string()), kind_(kind), url_(std::move(url)) {}

XdxfError XdxfError::fileNotReadable(std::filesystem::path url) {
  return XdxfError(Kind::fileNotReadable, std::move(url), "XDXF file not readable");
}

XdxfError XdxfError::notXdxf(std::filesystem::path url) {
  return XdxfError(Kind::notXdxf, std::move(url), "no XDXF article with a headword");
}

}  // namespace tarnwick::xdxf
