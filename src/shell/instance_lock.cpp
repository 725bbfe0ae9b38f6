/*
 * Takes the start-up lock in one pass through the constructor: open the file, check it through the
 * descriptor, then try flock until it succeeds, fails or times out. State starts as refused, so
 * the early returns need to set just the problem text. An open descriptor outlives the constructor
 * only when the lock is held.
 */
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tarnwick::shell {

InstanceLock::InstanceLock(const std::filesystem::path& file, uid_t user, std::chrono::milliseconds wait) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    problem_ = file.string() + ": " + std::strerror(errno);
    return;
  }
  struct stat status {};
  // Checking the open descriptor rather than the path means the file checked is the very one
  // locked below, even if the path is replaced meanwhile.
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != user) {
    problem_ = file.string() + " is not a file of this user";
    release();
    return;
  }
  // A live holder is another start of ours that hands its word over within its own bounded wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::held;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      problem_ = file.string() + ": " + std::strerror(errno);
      break;
    }
    // The deadline is tested after an attempt, so a wait of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      problem_ = file.string() + " is held by another start";
      state_ = State::busy;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd_);
  fd_ = -1;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  if (fd_ >= 0) ::close(fd_);  // drops the flock
  fd_ = -1;
}

}  // namespace tarnwick::shell
