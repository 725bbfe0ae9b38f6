// The dictd reader's error: a fixed kind plus the file location it concerns.
//
// fileNotReadable: the index (and its .index.gz/.index.dz fallbacks) cannot be read or
// decompressed — url is the index file; emptyIndex: no index line is valid — url is the index
// file; missingDataFile: neither <base>.dict nor <base>.dict.dz opens — url is the base (the
// index location without its extension). what() is a developer's message; the wording a user
// reads is chosen where it is shown.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarnwick::dictd {

class DictdError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, emptyIndex, missingDataFile };

  static DictdError fileNotReadable(std::filesystem::path indexURL);
  static DictdError emptyIndex(std::filesystem::path indexURL);
  static DictdError missingDataFile(std::filesystem::path base);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const DictdError& a, const DictdError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  DictdError(Kind kind, std::filesystem::path url, const char* what);
  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::dictd
