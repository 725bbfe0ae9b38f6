// The Slob reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
//
// Every SlobError is a base::Error: fileNotReadable takes the category of the failure underneath
// (its cause; unreadable without one), notSlob is notThisFormat, unsupportedEncoding unsupported,
// noEntries and malformedArchive malformed. The path and offset, where known, are not payloads
// and do not take part in equality.
#pragma once

#include <filesystem>
#include <cstdint>
#include <exception>
#include <optional>

#include "base/error.h"
#include <string>

namespace tarnwick::slob {

class SlobError : public base::Error {
 public:
  enum class Kind { fileNotReadable, notSlob, unsupportedEncoding, noEntries, malformedArchive };

  static SlobError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static SlobError notSlob(std::filesystem::path url);
  static SlobError unsupportedEncoding(std::string encoding, std::filesystem::path file = {});
  static SlobError noEntries(std::filesystem::path url);
  static SlobError malformedArchive(std::filesystem::path file = {}, std::optional<std::uint64_t> offset = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  const std::filesystem::path& url() const noexcept { return url_; }
  const std::string& encoding() const noexcept { return encoding_; }

  friend bool operator==(const SlobError& a, const SlobError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.encoding_ == b.encoding_;
  }

 private:
  SlobError(Kind kind, const std::string& message, base::ErrorCategory category, base::Error::Details details)
      : base::Error(category, message, std::move(details)), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
  std::string encoding_;
};

}  // namespace tarnwick::slob
