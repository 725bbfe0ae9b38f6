// The dictd reader's error: a fixed kind plus the file location it concerns, on base::Error.
//
// fileNotReadable: the index (and its .index.gz/.index.dz fallbacks) cannot be read or
// decompressed — url is the index file; category from the cause (notFound, unreadable — a FIFO
// or a folder is refused at once) or malformed for a gzip failure. emptyIndex: no index line is
// valid — url is the index file; notThisFormat. missingDataFile: neither <base>.dict nor
// <base>.dict.dz opens — url is the base (the index location without its extension); notFound,
// or the cause's category when a file exists but is refused; when neither exists the cause is a
// notFound base::Error naming <base>.dict.dz, the file to put back. Only then does what() say
// "missing": a file that is there says "damaged", "too large" or "not readable", followed by the
// reason underneath (cut short, a decompression bomb, a dictzip table that cannot be right). The cause, when there is one, is
// the error underneath (base::Error of the open, codec::GzipException). what() is a developer's
// message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>

#include "base/error.h"

namespace tarnwick::dictd {

class DictdError : public base::Error {
 public:
  enum class Kind { fileNotReadable, emptyIndex, missingDataFile };

  static DictdError fileNotReadable(std::filesystem::path indexURL, std::exception_ptr cause = nullptr);
  static DictdError emptyIndex(std::filesystem::path indexURL);
  static DictdError missingDataFile(std::filesystem::path base, std::exception_ptr cause = nullptr);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const DictdError& a, const DictdError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  DictdError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
             std::exception_ptr cause);
  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::dictd
