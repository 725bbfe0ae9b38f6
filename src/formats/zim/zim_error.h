// The ZIM reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; the wording a user reads is chosen where it
// is shown.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarnwick::zim {

class ZimError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, notZim, noArticles, malformedArchive };

  static ZimError fileNotReadable(std::filesystem::path url);
  static ZimError notZim(std::filesystem::path url);
  static ZimError noArticles(std::filesystem::path url);
  static ZimError malformedArchive();

  Kind kind() const noexcept { return kind_; }
  // The file's location; empty for malformedArchive.
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const ZimError& a, const ZimError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  ZimError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::zim
