/*
 * Turns a stat result into a comparable stamp; the two public functions differ only in the system
 * call they make.
 */
#include "base/file_stamp.h"

#include <sys/stat.h>

namespace tarnwick::base {

namespace {

std::optional<FileStamp> stampOf(int result, const struct stat& st) noexcept {
  // The result is tested first, since st holds nothing usable after a failed call; under lstat a
  // link fails S_ISREG.
  if (result != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Widened before multiplying; 2 s and 5 ns become 2,000,000,005.
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) noexcept {
  struct stat st {};
  const int result = ::stat(path.c_str(), &st);
  return stampOf(result, st);
}

std::optional<FileStamp> FileStamp::ofEntry(const std::filesystem::path& path) noexcept {
  struct stat st {};
  const int result = ::lstat(path.c_str(), &st);
  return stampOf(result, st);
}

}  // namespace tarnwick::base
