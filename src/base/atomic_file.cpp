#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace tarnwick::base {
namespace fs = std::filesystem;
namespace {

// A name of the temporary file no other writer uses: the process, a counter and the clock.
fs::path temporaryBeside(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned long> serial{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(serial.fetch_add(1)) + "-" + std::to_string((now >> 4) % 1000003 + attempt) +
                     ".tmp";
  return target.parent_path() / name;
}

bool writeAll(int fd, std::string_view bytes, int& error) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string AtomicWriteFailure::reason() const {
  char buffer[256] = {};
  // The GNU strerror_r answers a pointer to the text, which may or may not be `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

std::string AtomicWriteFailure::describe(const fs::path& target) const {
  const char* verb = "write";
  switch (step) {
    case Step::create: verb = "create a temporary file for"; break;
    case Step::write: verb = "write"; break;
    case Step::flush: verb = "flush"; break;
    case Step::close: verb = "close"; break;
    case Step::replace: verb = "replace"; break;
  }
  return std::string("cannot ") + verb + " " + target.filename().string() + ": " + reason();
}

std::optional<AtomicWriteFailure> writeFileAtomically(const fs::path& target, std::string_view bytes,
                                                      const AtomicWriteOptions& options) noexcept {
  using Step = AtomicWriteFailure::Step;
  try {
    std::optional<mode_t> mode = options.mode;
    if (!mode) {
      struct stat existing {};
      if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    }
    fs::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
      temporary = temporaryBeside(target, attempt);
      // 0666 under the umask unless a mode is set below.
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && (errno != EEXIST || attempt >= 64)) return AtomicWriteFailure{Step::create, errno};
    }
    const auto fail = [&](Step step, int error) {
      if (fd >= 0) ::close(fd);
      ::unlink(temporary.c_str());
      return AtomicWriteFailure{step, error};
    };
    if (mode && ::fchmod(fd, *mode) != 0) return fail(Step::create, errno);
    // The room first: a full disk refuses it at once. File systems without it write as usual.
    if (!bytes.empty()) {
      int reserved = 0;
      do {
        reserved = ::fallocate(fd, 0, 0, static_cast<off_t>(bytes.size()));
      } while (reserved != 0 && errno == EINTR);
      if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return fail(Step::write, errno);
    }
    int error = 0;
    if (!writeAll(fd, bytes, error)) return fail(Step::write, error);
    if (options.durable && ::fsync(fd) != 0) return fail(Step::flush, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return fail(Step::close, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::replace, errno);
    if (options.durable) {
      // The new name lasts once the folder is flushed; the file is in place whatever this says.
      const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
    return std::nullopt;
  } catch (...) {  // out of memory for a path
    return AtomicWriteFailure{Step::create, ENOMEM};
  }
}

}  // namespace tarnwick::base
