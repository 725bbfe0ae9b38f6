#include "base/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resolved_folder.h"

namespace tarnwick::base {
namespace fs = std::filesystem;
namespace {

// What follows the target's name in a temporary name: ".<pid>-<serial>-<n>.tmp", at most
// 1 + 10 + 1 + 20 + 1 + 7 + 4 bytes. The name before it is cut so that the whole stays a legal
// file name (NAME_MAX bytes) for a target whose own name is as long as the system allows.
constexpr std::size_t kTemporarySuffixRoom = 48;
constexpr std::string_view kTemporaryEnding = ".tmp";

// The target's name as it begins a temporary name: "." and the name, cut (at a UTF-8 character's
// start) to leave room for the suffix, and a closing ".".
std::string temporaryPrefix(const fs::path& target) {
  std::string name = target.filename().string();
  constexpr std::size_t room = NAME_MAX - 2 - kTemporarySuffixRoom;
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + ".";
}

// A name of the temporary file no other writer uses: the process, a counter and the clock.
fs::path temporaryBeside(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned long> serial{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string name = temporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) +
                     "-" + std::to_string((now >> 4) % 1000003 + attempt) + std::string(kTemporaryEnding);
  return target.parent_path() / name;
}

// The process that wrote a temporary file of ours, read from its name (`rest`: what follows the
// prefix, "<pid>-<serial>-<n>.tmp"); none when the name is not one of ours.
std::optional<pid_t> writerOf(std::string_view rest) {
  if (!rest.ends_with(kTemporaryEnding)) return std::nullopt;
  rest.remove_suffix(kTemporaryEnding.size());
  long numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), numbers[i]);
    if (error != std::errc() || end == rest.data() || numbers[i] < 0) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (i < 2) {
      if (!rest.starts_with('-')) return std::nullopt;
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty() || numbers[0] <= 0 || numbers[0] > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(numbers[0]);
}

// Removes the temporary files an earlier save of `target` left when its process was killed:
// ours by their name, written by a process that is gone, and locked by none (the lock keeps a
// writer in another process namespace, whose number means nothing here, safe).
void removeStaleTemporaries(const fs::path& target) noexcept {
  try {
    const std::string prefix = temporaryPrefix(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const auto writer = writerOf(std::string_view(name).substr(prefix.size()));
      if (!writer || *writer == ::getpid()) continue;
      if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to ask)
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) continue;
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(it->path().c_str());
      }
      ::close(fd);
    }
  } catch (...) {  // out of memory for a name: the leftovers wait for another save
  }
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

// The file a save lands in: `target`, or the file its symbolic link (a chain of them) names,
// which may not exist yet. A relative link is read from the folder it stands in. Fails with
// ELOOP past the system's own bound on links followed.
std::optional<fs::path> finalTarget(const fs::path& target, int& error) {
  fs::path at = target;
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;  // the steps say why it fails
    if (followed >= 40) {
      error = ELOOP;
      return std::nullopt;
    }
    std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
    const ssize_t length = ::readlink(at.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
      error = length < 0 ? errno : ENAMETOOLONG;
      return std::nullopt;
    }
    const fs::path next(std::string(text.data(), static_cast<std::size_t>(length)));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

// The room for `size` bytes taken first: a full disk refuses it at once (its errno; else 0). File
// systems without it write as usual.
int takeRoom(int fd, std::size_t size) {
  if (size == 0) return 0;
  int reserved = 0;
  do {
    reserved = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (reserved != 0 && errno == EINTR);
  if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
  return 0;
}

// The target opened for writing over its bytes: a regular file that exists and that we may write
// (never through a link but the one the caller asked to follow, already followed); else -1.
int openInPlace(const fs::path& target, const AtomicWriteOptions& options) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (options.mode) ::fchmod(fd, *options.mode);  // a private file stays private
  return fd;
}

// The bytes written over `fd`'s file from its start, the room taken first, the length cut to them.
std::optional<AtomicWriteFailure> writeInPlace(int fd, std::string_view bytes, const AtomicWriteOptions& options) {
  using Step = AtomicWriteFailure::Step;
  const auto fail = [fd](Step step, int error) {
    ::close(fd);
    return AtomicWriteFailure{step, error, {}};
  };
  int error = takeRoom(fd, bytes.size());
  if (error != 0) return fail(Step::write, error);
  if (!writeAll(fd, bytes, error)) return fail(Step::write, error);
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return fail(Step::write, errno);
  if (options.durable && ::fsync(fd) != 0) return fail(Step::flush, errno);
  if (::close(fd) != 0 && errno != EINTR) return AtomicWriteFailure{Step::close, errno, {}};
  return std::nullopt;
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
  std::string text = std::string("cannot ") + verb + " " + target.filename().string();
  if (!folder.empty()) text += " in " + folder.string();
  return text + ": " + reason();
}

std::optional<AtomicWriteFailure> writeFileAtomically(const fs::path& requested, std::string_view bytes,
                                                      const AtomicWriteOptions& options) noexcept {
  using Step = AtomicWriteFailure::Step;
  try {
    fs::path target = requested;
    if (options.throughLink) {
      int error = 0;
      auto resolved = finalTarget(requested, error);
      if (!resolved) return AtomicWriteFailure{Step::create, error};
      target = std::move(*resolved);
    }
    removeStaleTemporaries(target);
    std::optional<mode_t> mode = options.mode;
    if (!mode) {
      struct stat existing {};
      if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
      temporary = temporaryBeside(target, attempt);
      // 0666 under the umask unless a mode is set below.
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0 || (errno == EEXIST && attempt < 64)) continue;
      const int refused = errno;
      // The folder takes no new file; the file itself may still take the bytes.
      if (refused == EACCES || refused == EPERM) {
        if (const int file = openInPlace(target, options); file >= 0) return writeInPlace(file, bytes, options);
      }
      return AtomicWriteFailure{Step::create, refused, resolvedFolder(folder)};
    }
    // Held while the file is written: a later save's clean-up never takes it for a leftover.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const auto fail = [&](Step step, int error) {
      if (fd >= 0) ::close(fd);
      ::unlink(temporary.c_str());
      return AtomicWriteFailure{step, error};
    };
    if (mode && ::fchmod(fd, *mode) != 0) return fail(Step::create, errno);
    int error = takeRoom(fd, bytes.size());
    if (error != 0) return fail(Step::write, error);
    if (!writeAll(fd, bytes, error)) return fail(Step::write, error);
    if (options.durable && ::fsync(fd) != 0) return fail(Step::flush, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return fail(Step::close, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      AtomicWriteFailure failure = fail(Step::replace, errno);
      failure.folder = resolvedFolder(folder);
      return failure;
    }
    if (options.durable) {
      // The new name lasts once the folder is flushed; the file is in place whatever this says.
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
