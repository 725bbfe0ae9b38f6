// The TEI reader's opening error: a fixed kind plus the file's location.
//
// fileNotReadable: the file cannot be read (a FIFO or a folder is refused at once by
// base::RegularFile), or it starts with the gzip signature and does not decompress (or passes
// 1 GiB). notTei: no entry with a usable written form was found.
// On base::Error: fileNotReadable takes its category from the cause (the base::Error of the open
// or the codec::GzipException), else unreadable; notTei is notThisFormat. The path is the file.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>

#include "base/error.h"

namespace tarnwick::tei {

class TeiError : public base::Error {
 public:
  enum class Kind { fileNotReadable, notTei };

  static TeiError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static TeiError notTei(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const TeiError& a, const TeiError& b) { return a.kind_ == b.kind_ && a.url_ == b.url_; }

 private:
  TeiError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const std::string& message,
           std::exception_ptr cause)
      : base::Error(category, message, Details{url, std::nullopt, std::move(cause)}),
        kind_(kind),
        url_(std::move(url)) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::tei
