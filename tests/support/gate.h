// A gate that effect bodies and pool jobs wait at until the test opens it, or until their task is
// cancelled.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tarnwick::testing {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True when opened, false when `stop` was requested first.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
};

}  // namespace tarnwick::testing
