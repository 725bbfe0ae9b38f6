// The ZIM reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
//
// Every ZimError is a base::Error: fileNotReadable takes the category of the failure underneath
// (its cause; unreadable without one), notZim is notThisFormat, noArticles and malformedArchive
// malformed. The path and offset of a malformedArchive, where known, are not payloads and do
// not take part in equality.
#pragma once

#include <filesystem>
#include <cstdint>
#include <exception>
#include <optional>

#include "base/error.h"
#include <string>

namespace tarnwick::zim {

class ZimError : public base::Error {
 public:
  enum class Kind { fileNotReadable, notZim, noArticles, malformedArchive };

  static ZimError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static ZimError notZim(std::filesystem::path url);
  static ZimError noArticles(std::filesystem::path url);
  static ZimError malformedArchive(std::filesystem::path file = {}, std::optional<std::uint64_t> offset = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  // The file's location; empty for malformedArchive.
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const ZimError& a, const ZimError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  ZimError(Kind kind, const std::string& message, base::ErrorCategory category, base::Error::Details details)
      : base::Error(category, message, std::move(details)), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::zim
