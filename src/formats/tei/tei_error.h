// The TEI reader's opening error: a fixed kind plus the file's location.
//
// fileNotReadable: the file cannot be read, or it starts with the gzip signature and does not
// decompress (or passes 1 GiB). notTei: no entry with a usable written form was found.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarnwick::tei {

class TeiError : public std::runtime_error {
 public:
  enum class Kind { fileNotReadable, notTei };

  static TeiError fileNotReadable(std::filesystem::path url);
  static TeiError notTei(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const TeiError& a, const TeiError& b) { return a.kind_ == b.kind_ && a.url_ == b.url_; }

 private:
  TeiError(Kind kind, std::filesystem::path url, const std::string& message)
      : std::runtime_error(message), kind_(kind), url_(std::move(url)) {}

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::tei
