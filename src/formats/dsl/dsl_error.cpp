/*
 * Builds the DSL reader's errors through static factories: each fixes the kind and message, and
 * the payload goes either to the base details or to a field set afterwards.
 */
#include "formats/dsl/dsl_error.h"

#include <exception>
#include <string>
#include <utility>

#include "base/error.h"

namespace tarnwick::dsl {

DSLError DSLError::encodingFailure(DSLEncoding detected, std::filesystem::path url) {
  DSLError e(Kind::encodingFailure, base::ErrorCategory::malformed,
             "DSL text is not valid in its encoding (" + std::string(encodingName(detected)) + ")",
             {std::move(url), std::nullopt, nullptr});
  // Set after construction because the constructor takes only the common parts; without this the
  // error would report the default, utf8.
  e.detected_ = detected;
  return e;
}

DSLError DSLError::fileNotReadable(std::filesystem::path url, base::ErrorCategory category, std::exception_ptr cause,
                                   std::optional<std::uint64_t> offset) {
  // A file that is there but cannot be used says why.
  std::string message = "DSL file not readable: " + url.string();
  // Only these two categories put the cause's text in the message; for the others the cause is
  // just stored.
  if (category == base::ErrorCategory::malformed || category == base::ErrorCategory::tooLarge) {
    message = std::string(category == base::ErrorCategory::malformed ? "DSL file damaged: " : "DSL file too large: ") +
              url.string();
    message += base::whatInParentheses(cause);
  }
  return DSLError(Kind::fileNotReadable, category, message, {std::move(url), offset, std::move(cause)});
}

DSLError DSLError::fileNotReadableFromCurrent(std::filesystem::path url) {
  const std::exception_ptr cause = std::current_exception();
  return fileNotReadable(std::move(url), base::categoryOf(cause), cause);
}

DSLError DSLError::malformedHeaderLine(std::string line) {
  DSLError e(Kind::malformedHeaderLine, base::ErrorCategory::malformed, "malformed DSL header line: " + line, {});
  // Moved only now, since the message above still had to copy it.
  e.line_ = std::move(line);
  return e;
}

}  // namespace tarnwick::dsl
