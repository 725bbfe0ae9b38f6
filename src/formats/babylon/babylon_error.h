// The Babylon reader's error: a fixed kind plus, for two kinds, the file's location, on
// base::Error.
//
// fileNotReadable: the file cannot be opened or read (the cause is base::RegularFile's error: a
// FIFO or a folder is refused at once; category from it). noEntries: the file holds no usable
// entry (notThisFormat). badHeader: wrong signature or stream offset, or a block running past
// the end of the inflated stream or declaring more than 256 MiB (malformed). decompressionFailed:
// the gzip stream does not inflate, inflates to more than its compressed bytes can plausibly hold
// (a decompression bomb: the reason is its cause; malformed) or to more than 1 GiB (tooLarge). url() is set for
// fileNotReadable and noEntries; every kind carries the file in base::Error::path() when known.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>

#include "base/error.h"

namespace tarnwick::babylon {

class BabylonError : public base::Error {
 public:
  enum class Kind { fileNotReadable, noEntries, badHeader, decompressionFailed };

  static BabylonError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static BabylonError noEntries(std::filesystem::path url);
  static BabylonError badHeader(std::filesystem::path file = {});
  static BabylonError decompressionFailed(std::filesystem::path file = {}, std::exception_ptr cause = nullptr);

  Kind kind() const noexcept { return kind_; }
  // Meaningful for fileNotReadable and noEntries; empty otherwise.
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const BabylonError& a, const BabylonError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  BabylonError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const std::string& message,
               Details details)
      : base::Error(category, message, std::move(details)), kind_(kind), url_(std::move(url)) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::babylon
