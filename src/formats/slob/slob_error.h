// The Slob reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarnwick::slob {

class SlobError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, notSlob, unsupportedEncoding, noEntries, malformedArchive };

  static SlobError fileNotReadable(std::filesystem::path url);
  static SlobError notSlob(std::filesystem::path url);
  static SlobError unsupportedEncoding(std::string encoding);
  static SlobError noEntries(std::filesystem::path url);
  static SlobError malformedArchive();

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  const std::filesystem::path& url() const noexcept { return url_; }
  const std::string& encoding() const noexcept { return encoding_; }

  friend bool operator==(const SlobError& a, const SlobError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.encoding_ == b.encoding_;
  }

 private:
  SlobError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
  std::string encoding_;
};

}  // namespace tarnwick::slob
