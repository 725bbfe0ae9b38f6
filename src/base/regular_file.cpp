/*
 * Opens a path, checks the open descriptor itself with fstat, so no later change of the path can
 * swap in another file, and keeps the size and time seen then. The descriptor stays in a local
 * until every check has passed; each failing branch closes it by hand, since a constructor that
 * throws runs no destructor. readAt and readAll loop over pread and report their byte counts to
 * ReadAccounting. The free functions look at a path with stat or read through a temporary
 * RegularFile.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/read_accounting.h"

namespace tarnwick::base {

namespace {

// The errno stays underneath as a std::system_error, so a caller can tell EACCES from EMFILE.
[[noreturn]] void failErrno(int e, const std::filesystem::path& path, const char* what) {
  throw Error(categoryFromErrno(e), std::string(what) + " " + path.string() + ": " + std::strerror(e),
              Error::Details{path, std::nullopt, std::make_exception_ptr(std::system_error(e, std::generic_category()))});
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

RegularFile::RegularFile(const std::filesystem::path& path, FinalLink finalLink) : path_(path) {
  // O_NOCTTY matters because a terminal is opened before fstat can refuse it: without the flag it
  // could become the controlling terminal of the process.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (finalLink == FinalLink::refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) failErrno(errno, path, "cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    failErrno(e, path, "cannot inspect");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorCategory::unreadable, path.string() + " is " + kindOf(st.st_mode) + ", not a regular file",
                Error::Details{path, std::nullopt, nullptr});
  }
  // Regular files never block; clear the flag so reads behave plainly.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  fd_ = fd;
  size_ = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2'000'000'005.
  mtimeNs_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_), mtimeNs_(other.mtimeNs_) {
  // The source gives up the descriptor, so only one object closes it; readAt on the source then
  // returns false.
  other.fd_ = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    size_ = other.size_;
    mtimeNs_ = other.mtimeNs_;
    other.fd_ = -1;
  }
  return *this;
}

bool RegularFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept {
  // Subtracting avoids the overflow that offset + out.size() could have: with a size of 100,
  // offset 90 allows up to 10 bytes, and offset 100 only an empty span.
  if (fd_ < 0 || offset > size_ || out.size() > size_ - offset) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file came early; `out` may already be partly filled when this
    // returns false.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  ReadAccounting::report(path_, done);
  return true;
}

std::vector<std::uint8_t> RegularFile::readAll(std::uint64_t maxBytes) const {
  // Checked before the buffer is allocated, so the cap also bounds the memory taken.
  if (size_ > maxBytes) {
    throw Error(ErrorCategory::tooLarge, path_.string() + " is larger than " + std::to_string(maxBytes) + " bytes",
                Error::Details{path_, std::nullopt, nullptr});
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failErrno(errno, path_, "cannot read");
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  // Cuts the zero-filled tail after an early end: 60 bytes read of an expected 100 leave 60.
  bytes.resize(done);
  ReadAccounting::report(path_, done);
  return bytes;
}

bool isRegularFile(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void requireFolder(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) failErrno(errno, path, "cannot inspect");
  if (!S_ISDIR(st.st_mode)) {
    throw Error(ErrorCategory::unreadable, path.string() + " is not a folder", Error::Details{path, std::nullopt, nullptr});
  }
  // Read permission lists the names; search permission (X_OK) is needed to reach the entries
  // behind them.
  if (::access(path.c_str(), R_OK | X_OK) != 0) failErrno(errno, path, "cannot list");
}

std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  return RegularFile(path).readAll(maxBytes);
}

std::string readRegularFileText(const std::filesystem::path& path, std::uint64_t maxBytes) {
  const auto bytes = readRegularFile(path, maxBytes);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tarnwick::base
