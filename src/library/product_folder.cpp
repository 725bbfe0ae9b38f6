/*
 * Gives a folder to one process at a time through flock on a file inside it, and shares that hold
 * within the process. acquire first looks in a process-wide map for a live lock on the folder and
 * locks the file only if there is none. The map holds weak pointers, so the lock lasts as long as
 * the callers' shared ones; the destructor then closes the file and clears the entry. One mutex
 * guards the map throughout.
 */
#include "library/product_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "indexes/index_storage.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

// Allocated and never destroyed, as is the map below, so a lock released during static destruction
// at exit still finds both.
std::mutex& registryMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

std::map<fs::path, std::weak_ptr<ProductFolderLock>>& registry() {
  static std::map<fs::path, std::weak_ptr<ProductFolderLock>>& locks = *new std::map<fs::path, std::weak_ptr<ProductFolderLock>>;
  return locks;
}

// Resolving links gives different spellings of one folder the same key. A folder that cannot be
// resolved, such as a missing one, falls back to a lexical form.
fs::path normalFolder(const fs::path& folder) {
  std::error_code error;
  fs::path canonical = fs::canonical(folder, error);
  return error ? fs::absolute(folder).lexically_normal() : canonical;
}

}  // namespace

ProductFolderInUse::ProductFolderInUse(const fs::path& folder)
    : base::Error(base::ErrorCategory::unreadable,
                  "the folder " + folder.string() + " is in use by another Tarnwick process", Details{folder, {}, {}}) {}

ProductFolderLockFailed::ProductFolderLockFailed(const fs::path& file, const std::string& what, int error)
    : base::Error(base::categoryFromErrno(error), what + " " + file.string() + ": " + std::strerror(error),
                  Details{file, {}, {}}),
      error_(error) {}

std::shared_ptr<ProductFolderLock> ProductFolderLock::acquire(const fs::path& folder) {
  const fs::path key = normalFolder(folder);
  std::lock_guard guard(registryMutex());
  auto& locks = registry();
  if (auto it = locks.find(key); it != locks.end()) {
    // A forked child inherits a copy of the map. The owner check makes it try for a lock of its
    // own, which fails while the parent holds the folder.
    if (auto held = it->second.lock(); held && held->owner_ == ::getpid()) return held;
  }
  const fs::path file = key / kProductLockFileName;
  // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit the
  // descriptor and keep the folder locked after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int error = errno;
    throw ProductFolderLockFailed(file, "cannot open the lock file", error);
  }
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) throw ProductFolderInUse(key);
    throw ProductFolderLockFailed(file, "cannot lock", error);
  }
  std::shared_ptr<ProductFolderLock> lock(new ProductFolderLock(key, fd, static_cast<int>(::getpid())));
  locks[key] = lock;
  return lock;
}

bool ProductFolderLock::heldElsewhere(const fs::path& folder) noexcept {
  try {
    const fs::path key = normalFolder(folder);
    {
      std::lock_guard guard(registryMutex());
      if (auto it = registry().find(key); it != registry().end()) {
        // This has to precede the look at the file: flock treats two separately opened descriptors
        // as rivals even in one process, so our own lock would seem foreign.
        if (auto held = it->second.lock(); held && held->owner_ == ::getpid()) return false;
      }
    }
    const fs::path file = key / kProductLockFileName;
    // O_NONBLOCK keeps the open from hanging if the name belongs to a FIFO.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int rc = 0;
    do {
      // A shared lock conflicts with the holder's exclusive one but not with another process
      // taking the same look.
      rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // drops the shared lock when it was taken
    return held;
  } catch (...) {
    return false;
  }
}

ProductFolderLock::~ProductFolderLock() {
  std::lock_guard guard(registryMutex());
  // Closing the descriptor releases the flock.
  ::close(fd_);
  auto& locks = registry();
  // Only an expired entry goes; one that acquire has since replaced with a live lock stays.
  if (auto it = locks.find(folder_); it != locks.end() && it->second.expired()) locks.erase(it);
}

namespace ProductFolder {

fs::path ensureDefault() {
  const fs::path folder = IndexStorage::defaultRoot();
  std::error_code error;
  fs::create_directories(folder, error);
  // The error code is tested rather than the return value, which is also false when the folder
  // already exists.
  if (error) {
    throw base::Error(base::categoryFromErrno(error.value()),
                      "cannot create " + folder.string() + ": " + error.message(), base::Error::Details{folder, {}, {}});
  }
  return folder;
}

}  // namespace ProductFolder

}  // namespace tarnwick::library
