// The DSL reader's error: a fixed kind plus its payload.
//
// encodingFailure carries the encoding the byte-order mark chose; fileNotReadable carries the
// file's location (also used for gzip data that does not decompress and for text beyond the
// reader's size limit); malformedHeaderLine is kept for completeness and raised by nothing.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "formats/dsl/dsl_encoding.h"

namespace tarnwick::dsl {

class DSLError : public std::runtime_error {
 public:
  enum class Kind { encodingFailure, fileNotReadable, malformedHeaderLine };

  static DSLError encodingFailure(DSLEncoding detected);
  static DSLError fileNotReadable(std::filesystem::path url);
  static DSLError malformedHeaderLine(std::string line);

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  DSLEncoding detected() const noexcept { return detected_; }
  const std::filesystem::path& url() const noexcept { return url_; }
  const std::string& line() const noexcept { return line_; }

  friend bool operator==(const DSLError& a, const DSLError& b) {
    return a.kind_ == b.kind_ && a.detected_ == b.detected_ && a.url_ == b.url_ && a.line_ == b.line_;
  }

 private:
  DSLError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  DSLEncoding detected_ = DSLEncoding::utf8;
  std::filesystem::path url_;
  std::string line_;
};

}  // namespace tarnwick::dsl
