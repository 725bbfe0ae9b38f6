#include "fifo_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tarnwick::testing {

FifoProbe::FifoProbe(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_.string());
  watcher_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ++opens_;
        ::close(fd);
      }
      // A poll, not a wait for the test: a reader stuck in its open is released within this time.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

FifoProbe::~FifoProbe() {
  watcher_.request_stop();
  watcher_.join();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace tarnwick::testing
