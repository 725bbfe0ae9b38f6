// The common base of every error a reader or codec throws.
//
// Each reader keeps its own error type with its own kinds (DSLError::Kind, ZimError::Kind …);
// every such type derives from Error, which adds what the library and the interface need to
// treat all of them alike: a format-neutral category, the file concerned, the byte offset where
// it is known, and the error that caused it (a gzip failure inside a DSL file stays a gzip
// failure underneath). what() is a developer's message; the wording a user reads is chosen
// where the error is shown.
//
// The three foreign code systems (errno, zlib, SQLite) map to categories here and nowhere else.
//
// Immutable once thrown; safe to read from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick::base {

enum class ErrorCategory {
  notFound,       // the file or the item asked for does not exist
  unreadable,     // it exists but cannot be read (permissions, I/O error, not a regular file)
  notThisFormat,  // readable, but not a file of the format that was tried
  malformed,      // the format's structure is damaged or inconsistent
  unsupported,    // a well-formed feature this reader does not handle (a compression, a version)
  tooLarge,       // a size beyond one of the caps
  cancelled,      // the caller asked the work to stop
};

std::string_view categoryName(ErrorCategory category) noexcept;

class Error : public std::runtime_error {
 public:
  struct Details {
    std::filesystem::path path;
    std::optional<std::uint64_t> offset;
    std::exception_ptr cause;
  };

  Error(ErrorCategory category, const std::string& message, Details details = {});

  ErrorCategory category() const noexcept { return category_; }
  // The file concerned; empty when unknown.
  const std::filesystem::path& path() const noexcept { return details_.path; }
  // The byte offset in the file where the damage was found, when known.
  std::optional<std::uint64_t> offset() const noexcept { return details_.offset; }
  // The error this one was raised for; null when none.
  std::exception_ptr cause() const noexcept { return details_.cause; }

 private:
  ErrorCategory category_;
  Details details_;
};

// Thrown when the caller's stop token asked an opening, a build or a read to stop.
class OperationCancelled : public Error {
 public:
  OperationCancelled() : Error(ErrorCategory::cancelled, "operation cancelled") {}
};

// Throws OperationCancelled when `stop` has been asked to stop.
inline void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCancelled();
}

// An errno value (ENOENT, EACCES, EISDIR …) as a category.
ErrorCategory categoryFromErrno(int errnoValue) noexcept;
// A zlib return code (Z_DATA_ERROR, Z_MEM_ERROR, Z_BUF_ERROR …) as a category.
ErrorCategory categoryFromZlib(int zlibCode) noexcept;
// An SQLite result code, primary or extended (SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_CANTOPEN …).
ErrorCategory categoryFromSqlite(int sqliteCode) noexcept;

// The category of any exception: an Error's own, cancelled for OperationCancelled,
// categoryFromErrno for std::system_error of the generic or system category, tooLarge for
// std::bad_alloc and std::length_error, malformed for anything else.
ErrorCategory categoryOf(const std::exception_ptr& error) noexcept;

// what() of the error and of each cause below it, joined with ": " (for logs).
std::string describeChain(const std::exception_ptr& error);

// " (what() of `cause`)", so a reader's own words ("DSL file damaged: x") can say why; empty for
// none, or a cause that is no std::exception.
std::string whatInParentheses(const std::exception_ptr& cause);

}  // namespace tarnwick::base
