#include "formats/xdxf/xdxf_error.h"

#include <exception>
#include <string>
#include <utility>

#include "base/error.h"

namespace tarnwick::xdxf {

namespace {

// " (the reason underneath)" for a file that is there but damaged or too large.
std::string reasonOf(const std::exception_ptr& cause, base::ErrorCategory category) {
  if (category != base::ErrorCategory::malformed && category != base::ErrorCategory::tooLarge) return {};
  return base::whatInParentheses(cause);
}

}  // namespace

// The path is copied into the details: the message, formatted in the same call, reads it too.
XdxfError::XdxfError(Kind kind, base::ErrorCategory category, const std::filesystem::path& url, const char* what,
                     std::exception_ptr cause)
    : base::Error(category, std::string(what) + ": " + url.string() + reasonOf(cause, category),
                  {url, std::nullopt, cause}),
      kind_(kind) {}

XdxfError XdxfError::fileNotReadable(std::filesystem::path url, base::ErrorCategory category,
                                     std::exception_ptr cause) {
  // A file that is there but cannot be used says why.
  const char* what = "XDXF file not readable";
  if (category == base::ErrorCategory::malformed) what = "XDXF file damaged";
  if (category == base::ErrorCategory::tooLarge) what = "XDXF file too large";
  return XdxfError(Kind::fileNotReadable, category, std::move(url), what, std::move(cause));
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
