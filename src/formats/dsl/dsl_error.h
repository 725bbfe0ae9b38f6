// The DSL reader's error: a fixed kind plus its payload, on the common base::Error.
//
// encodingFailure carries the encoding the byte-order mark chose (category malformed);
// fileNotReadable carries the file's location (category from what went wrong: notFound,
// unreadable for a FIFO, a folder or an I/O error, tooLarge beyond the reader's size limit,
// malformed for gzip data that does not decompress, whose codec error is kept as the cause);
// malformedHeaderLine is kept for completeness and raised by nothing. what() is a developer's
// message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "formats/dsl/dsl_encoding.h"

namespace tarnwick::dsl {

class DSLError : public base::Error {
 public:
  enum class Kind { encodingFailure, fileNotReadable, malformedHeaderLine };

  static DSLError encodingFailure(DSLEncoding detected, std::filesystem::path url = {});
  // `category`: why the file cannot be read; `cause`: the error underneath (a base::Error from
  // opening the file, a gzip or dictzip failure), when there is one.
  static DSLError fileNotReadable(std::filesystem::path url,
                                  base::ErrorCategory category = base::ErrorCategory::unreadable,
                                  std::exception_ptr cause = nullptr, std::optional<std::uint64_t> offset = {});
  static DSLError malformedHeaderLine(std::string line);
  // fileNotReadable for the error now being handled: its category (base::categoryOf) and the
  // error itself as the cause. Call inside a catch block.
  static DSLError fileNotReadableFromCurrent(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kind.
  DSLEncoding detected() const noexcept { return detected_; }
  const std::filesystem::path& url() const noexcept { return path(); }
  const std::string& line() const noexcept { return line_; }

  friend bool operator==(const DSLError& a, const DSLError& b) {
    return a.kind_ == b.kind_ && a.detected_ == b.detected_ && a.url() == b.url() && a.line_ == b.line_;
  }

 private:
  DSLError(Kind kind, base::ErrorCategory category, const std::string& message, Details details)
      : base::Error(category, message, std::move(details)), kind_(kind) {}

  Kind kind_;
  DSLEncoding detected_ = DSLEncoding::utf8;
  std::string line_;
};

}  // namespace tarnwick::dsl
