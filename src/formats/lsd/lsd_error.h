// The LSD reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarnwick::lsd {

class LSDError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, notLSD, unsupportedVersion, malformedArchive };

  static LSDError fileNotReadable(std::filesystem::path url);
  static LSDError notLSD(std::filesystem::path url);
  static LSDError unsupportedVersion(std::uint32_t version);
  static LSDError malformedArchive();

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  const std::filesystem::path& url() const noexcept { return url_; }
  std::uint32_t version() const noexcept { return version_; }

  friend bool operator==(const LSDError& a, const LSDError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.version_ == b.version_;
  }

 private:
  LSDError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
  std::uint32_t version_ = 0;
};

}  // namespace tarnwick::lsd
