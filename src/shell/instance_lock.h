// InstanceLock: keeps two starts of the same user and data folder from both becoming the first
// instance. It is an exclusive flock(2) on a file beside the socket, in the instance folder
// (instance_folder.h). The kernel drops the lock when its holder ends, however it ends, so a
// lock is never stale: the file is never removed, and what it contains (an older build wrote a
// process id there) is never read.
//
// The constructor opens or creates the file (mode 0600; a symbolic link is never followed) and
// refuses at once one that is not a regular file owned by `user`. A lock held by a live process
// (another start of ours in the middle of its hand-over) is waited for at most `wait`. The lock
// is held until release() or destruction.
//
// Not thread-safe; one object per start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tarnwick::shell {

class InstanceLock {
 public:
  enum class State { held, busy, refused };

  InstanceLock(const std::filesystem::path& file, uid_t user, std::chrono::milliseconds wait);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // What the constructor got; release() does not change it.
  State state() const noexcept { return state_; }
  // Why the lock is not held, for the log; empty when it is.
  const std::string& problem() const noexcept { return problem_; }
  void release();

 private:
  int fd_ = -1;
  State state_ = State::refused;
  std::string problem_;
};

}  // namespace tarnwick::shell
