// The XDXF reader's error: a fixed kind and the file's location.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarnwick::xdxf {

class XdxfError : public std::runtime_error {
 public:
  enum class Kind {
    fileNotReadable,  // unreadable, too large, or gzip data that does not decompress
    notXdxf,          // no article with at least one headword
  };

  static XdxfError fileNotReadable(std::filesystem::path url);
  static XdxfError notXdxf(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const XdxfError& a, const XdxfError& b) { return a.kind_ == b.kind_ && a.url_ == b.url_; }

 private:
  XdxfError(Kind kind, std::filesystem::path url, const char* what);

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::xdxf
