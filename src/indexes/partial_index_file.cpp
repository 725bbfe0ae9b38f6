#include "indexes/partial_index_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "indexes/sqlite_database.h"
#include "l10n/indexing_log.h"
#include "runtime/log.h"

namespace tarnwick::library {
namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// The regular file at `path` (not followed through a link); none for anything else.
std::optional<Identity> identityOf(const std::filesystem::path& path) noexcept {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

bool isSpaceErrno(int error) noexcept { return error == ENOSPC || error == EDQUOT; }

}  // namespace

bool isDiskFull(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const sqlite::SQLiteError& e) {
    // SQLITE_FULL, or SQLITE_IOERR_SHMSIZE: the WAL's shared memory file could not be given its
    // pages (SQLite writes each new page to find out, and ENOSPC is what stops it).
    constexpr int kShmSize = 10 | (19 << 8);
    return e.primaryCode() == 13 || e.code() == kShmSize;
  } catch (const base::Error& e) {
    return isDiskFull(e.cause());
  } catch (const std::system_error& e) {  // filesystem_error too
    return (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) &&
           isSpaceErrno(e.code().value());
  } catch (...) {
    return false;
  }
}

void writeIndexFile(const std::filesystem::path& at, const std::function<void()>& build) {
  const std::optional<Identity> before = identityOf(at);
  try {
    build();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (isDiskFull(error)) {
      // The build's store is closed by now (it lived inside `build`).
      const std::optional<Identity> now = identityOf(at);
      if (now && now != before) {
        sqlite::removeDatabaseFiles(at);
        l10n::indexingLog().error("[build] no space left on device: the partial index file {} was removed",
                                  l10n::logged(at.string()));
      } else if (now) {
        l10n::indexingLog().error(
            "[build] no space left on device: the index file {} was there before the build and is kept",
            l10n::logged(at.string()));
      }
    }
    throw;
  }
}

}  // namespace tarnwick::library
