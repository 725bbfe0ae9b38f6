// The Babylon reader's error: a fixed kind plus, for two kinds, the file's location.
//
// fileNotReadable: the file cannot be read into memory. noEntries: the file holds no usable
// entry. badHeader: wrong signature or stream offset, or a block running past the end of the
// inflated stream. decompressionFailed: the gzip stream does not inflate, or inflates to more
// than 1 GiB. what() is a developer's message; the wording a user reads is chosen where it is
// shown.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarnwick::babylon {

class BabylonError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, noEntries, badHeader, decompressionFailed };

  static BabylonError fileNotReadable(std::filesystem::path url);
  static BabylonError noEntries(std::filesystem::path url);
  static BabylonError badHeader();
  static BabylonError decompressionFailed();

  Kind kind() const noexcept { return kind_; }
  // Meaningful for fileNotReadable and noEntries; empty otherwise.
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const BabylonError& a, const BabylonError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  BabylonError(Kind kind, std::filesystem::path url, const std::string& message)
      : std::runtime_error(message), kind_(kind), url_(std::move(url)) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::babylon
