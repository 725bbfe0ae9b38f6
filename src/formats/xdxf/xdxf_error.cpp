#include "formats/xdxf/xdxf_error.h"

#include <string>
#include <utility>

namespace tarnwick::xdxf {

XdxfError::XdxfError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                     std::exception_ptr cause)
    : base::Error(category, std::string(what) + ": " + url.string(), {std::move(url), std::nullopt, std::move(cause)}),
      kind_(kind) {}

XdxfError XdxfError::fileNotReadable(std::filesystem::path url, base::ErrorCategory category,
                                     std::exception_ptr cause) {
  return XdxfError(Kind::fileNotReadable, category, std::move(url), "XDXF file not readable", std::move(cause));
}

XdxfError XdxfError::fileNotReadableFromCurrent(std::filesystem::path url) {
  const std::exception_ptr cause = std::current_exception();
  return fileNotReadable(std::move(url), base::categoryOf(cause), cause);
}

XdxfError XdxfError::notXdxf(std::filesystem::path url) {
  return XdxfError(Kind::notXdxf, base::ErrorCategory::notThisFormat, std::move(url), "no XDXF article with a headword",
                   nullptr);
}

}  // namespace tarnwick::xdxf
