// Index files a build leaves behind when the disk fills up.
//
// A build that runs out of space leaves an index file that is of no use and holds the very space
// the user now lacks. writeIndexFile runs a build of the file at `at` and, when the build fails
// for want of space (isDiskFull), removes that file with its journal and WAL files — but only the
// file this build itself made: nothing stood at `at` before, or the file there was replaced by
// the build's opening (a damaged or foreign file). A file that was there before the build (a
// finished index, a build resumed from its checkpoint) and anything else that has taken the name
// since (another device and inode) is left alone. The error is passed on unchanged.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>

namespace tarnwick::library {

// Whether `error` says the disk is full: SQLite's SQLITE_FULL or SQLITE_IOERR_SHMSIZE (the WAL's
// shared memory could not grow), or an errno of ENOSPC or EDQUOT
// (a std::system_error, a filesystem_error, or a base::Error caused by one).
bool isDiskFull(const std::exception_ptr& error) noexcept;

// Runs `build`, which writes the index file at `at`, under the rule above.
void writeIndexFile(const std::filesystem::path& at, const std::function<void()>& build);

}  // namespace tarnwick::library
