// The LSD reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
//
// Every LSDError is a base::Error: fileNotReadable takes the category of the failure underneath
// (its cause), notLSD is notThisFormat, unsupportedVersion unsupported, malformedArchive
// malformed; the file's path and the offset are given where known (they are not payloads and do
// not take part in equality).
#pragma once

#include <cstdint>
#include <filesystem>
#include <exception>
#include <optional>

#include "base/error.h"
#include <string>

namespace tarnwick::lsd {

class LSDError : public base::Error {
 public:
  enum class Kind { fileNotReadable, notLSD, unsupportedVersion, malformedArchive };

  static LSDError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static LSDError notLSD(std::filesystem::path url);
  static LSDError unsupportedVersion(std::uint32_t version, std::filesystem::path file = {});
  static LSDError malformedArchive(std::filesystem::path file = {}, std::optional<std::uint64_t> offset = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  const std::filesystem::path& url() const noexcept { return url_; }
  std::uint32_t version() const noexcept { return version_; }

  friend bool operator==(const LSDError& a, const LSDError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.version_ == b.version_;
  }

 private:
  LSDError(Kind kind, const std::string& message, base::ErrorCategory category, base::Error::Details details)
      : base::Error(category, message, std::move(details)), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
  std::uint32_t version_ = 0;
};

}  // namespace tarnwick::lsd
