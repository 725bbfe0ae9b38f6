/*
 * Builds the errors that opening a dictionary can raise, each with its message, category and
 * details. The path goes into the base error's details, but just fileNotReadable() and notLSD()
 * also set url_, which equality compares. Two unsupportedVersion() errors for different files are
 * therefore equal when their versions match.
 */
#include "formats/lsd/lsd_error.h"

#include <utility>

#include <fmt/format.h>

namespace tarnwick::lsd {

LSDError LSDError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  // The category is taken before cause is moved into the details; without a cause it is
  // unreadable.
  const auto category = cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
  LSDError e(Kind::fileNotReadable, "LSD file not readable: " + url.string(), category,
             {.path = url, .offset = std::nullopt, .cause = std::move(cause)});
  e.url_ = std::move(url);
  return e;
}

LSDError LSDError::notLSD(std::filesystem::path url) {
  LSDError e(Kind::notLSD, "not an LSD file: " + url.string(), base::ErrorCategory::notThisFormat,
             {.path = url, .offset = 0, .cause = nullptr});
  e.url_ = std::move(url);
  return e;
}

LSDError LSDError::unsupportedVersion(std::uint32_t version, std::filesystem::path file) {
  LSDError e(Kind::unsupportedVersion, fmt::format("unsupported LSD version {:#x}", version),
             base::ErrorCategory::unsupported, {.path = std::move(file), .offset = std::nullopt, .cause = nullptr});
  e.version_ = version;
  return e;
}

LSDError LSDError::malformedArchive(std::filesystem::path file, std::optional<std::uint64_t> offset) {
  return LSDError(Kind::malformedArchive, "malformed LSD file", base::ErrorCategory::malformed,
                  {.path = std::move(file), .offset = offset, .cause = nullptr});
}

}  // namespace tarnwick::lsd
