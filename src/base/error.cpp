/*
 * Sorts failures from several sources into one set of categories and turns exceptions into text
 * for messages and logs. Numeric codes go through one switch per code system, each with a default,
 * so an unlisted code still gets a category. Exceptions arrive as `std::exception_ptr`, whose type
 * can only be learnt by rethrowing, so the functions that take one rethrow it and let the catch
 * clauses choose. Nothing here keeps state between calls.
 */
#include "base/error.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace tarnwick::base {

std::string_view categoryName(ErrorCategory category) noexcept {
  switch (category) {
    case ErrorCategory::notFound: return "notFound";
    case ErrorCategory::unreadable: return "unreadable";
    case ErrorCategory::notThisFormat: return "notThisFormat";
    case ErrorCategory::malformed: return "malformed";
    case ErrorCategory::unsupported: return "unsupported";
    case ErrorCategory::tooLarge: return "tooLarge";
    case ErrorCategory::cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "malformed";
}

// `what()` carries `message` alone; path, offset and cause are not worked into it.
Error::Error(ErrorCategory category, const std::string& message, Details details)
    : std::runtime_error(message), category_(category), details_(std::move(details)) {}

ErrorCategory categoryFromErrno(int e) noexcept {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ErrorCategory::notFound;
    case EFBIG:
    case EOVERFLOW:
    case ENOMEM:
      return ErrorCategory::tooLarge;
    case ECANCELED:
    case EINTR:
      return ErrorCategory::cancelled;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Where the two macros share one value, a second case label for it would not compile, hence
    // the guard.
    case EOPNOTSUPP:
#endif
      return ErrorCategory::unsupported;
    default:
      return ErrorCategory::unreadable;  // EACCES, EPERM, EISDIR, EIO, ELOOP, EINVAL …
  }
}

// Success is not set apart: 0 and 1 fall to the default and come out as malformed, so call this
// only once a failure is known.
ErrorCategory categoryFromZlib(int code) noexcept {
  // zlib's return codes (zlib.h): Z_NEED_DICT 2, Z_STREAM_END 1, Z_OK 0, Z_ERRNO -1,
  // Z_STREAM_ERROR -2, Z_DATA_ERROR -3, Z_MEM_ERROR -4, Z_BUF_ERROR -5, Z_VERSION_ERROR -6.
  switch (code) {
    case -1: return ErrorCategory::unreadable;
    case -4: return ErrorCategory::tooLarge;
    case -6:
    case 2: return ErrorCategory::unsupported;
    default: return ErrorCategory::malformed;  // data, stream and buffer errors: damaged input
  }
}

// For example 267 (11 + 256) masks to 11 and gives malformed, as plain 11 does. 0 would give
// unreadable.
ErrorCategory categoryFromSqlite(int code) noexcept {
  // SQLite's primary result codes (sqlite3.h); an extended code keeps its primary code in the
  // low byte.
  switch (code & 0xff) {
    case 4: return ErrorCategory::cancelled;        // SQLITE_ABORT
    case 9: return ErrorCategory::cancelled;        // SQLITE_INTERRUPT
    case 7: return ErrorCategory::tooLarge;         // SQLITE_NOMEM
    case 13: return ErrorCategory::tooLarge;        // SQLITE_FULL
    case 18: return ErrorCategory::tooLarge;        // SQLITE_TOOBIG
    case 11: return ErrorCategory::malformed;       // SQLITE_CORRUPT
    case 26: return ErrorCategory::notThisFormat;   // SQLITE_NOTADB
    case 12: return ErrorCategory::notFound;        // SQLITE_NOTFOUND
    case 14: return ErrorCategory::notFound;        // SQLITE_CANTOPEN
    case 16: return ErrorCategory::malformed;       // SQLITE_EMPTY
    case 17: return ErrorCategory::malformed;       // SQLITE_SCHEMA
    case 19: return ErrorCategory::malformed;       // SQLITE_CONSTRAINT
    case 20: return ErrorCategory::malformed;       // SQLITE_MISMATCH
    case 22: return ErrorCategory::unsupported;     // SQLITE_NOLFS
    case 24: return ErrorCategory::unsupported;     // SQLITE_FORMAT
    default: return ErrorCategory::unreadable;      // BUSY, LOCKED, IOERR, PERM, READONLY, AUTH …
  }
}

ErrorCategory categoryOf(const std::exception_ptr& error) noexcept {
  if (!error) return ErrorCategory::malformed;
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.category();
  } catch (const std::system_error& e) {
    // `std::filesystem::filesystem_error` lands here too, being a `std::system_error`. In another
    // category the same number means something else, so it must not be read as an errno.
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) {
      return categoryFromErrno(e.code().value());
    }
    return ErrorCategory::unreadable;
  } catch (const std::bad_alloc&) {
    return ErrorCategory::tooLarge;
  } catch (const std::length_error&) {
    return ErrorCategory::tooLarge;
  } catch (...) {
    return ErrorCategory::malformed;
  }
}

// Gives the outermost error's text only; causes below it are left to `describeChain`.
std::string whatInParentheses(const std::exception_ptr& cause) {
  if (!cause) return {};
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return std::string(" (") + e.what() + ")";
  } catch (...) {
  }
  return {};
}

std::string describeChain(const std::exception_ptr& error) {
  std::string out;
  std::exception_ptr current = error;
  // The bound ends the walk after 16 errors, however long the chain is.
  for (int depth = 0; current && depth < 16; ++depth) {
    std::exception_ptr next;
    try {
      std::rethrow_exception(current);
    } catch (const Error& e) {
      out += e.what();
      // Only an `Error` carries a cause, so any other exception ends the chain: an `Error` "a"
      // caused by a `std::runtime_error` "b" gives "a: b".
      next = e.cause();
    } catch (const std::exception& e) {
      out += e.what();
    } catch (...) {
      out += "unknown error";
    }
    if (next) out += ": ";
    current = next;
  }
  return out;
}

}  // namespace tarnwick::base
