// FifoProbe: a FIFO that tells whether anything opened it for reading. Its thread keeps trying a
// non-blocking open for writing, which fails (ENXIO) while no reader has the FIFO open; when one
// succeeds, a reader was waiting in its open: the probe counts it and closes at once, so that
// reader reads the end of the file and goes on. A read of the FIFO is seen without ever hanging
// the reader (tests of what must never open a file can fail instead of hanging).
//
// Thread-safe: opens() may be read from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace tarnwick::testing {

class FifoProbe {
 public:
  // Makes the FIFO at `path` (its folder must exist) and starts watching it.
  explicit FifoProbe(std::filesystem::path path);
  ~FifoProbe();
  FifoProbe(const FifoProbe&) = delete;
  FifoProbe& operator=(const FifoProbe&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The reads seen since the start or the last reset.
  int opens() const { return opens_.load(); }
  void reset() { opens_ = 0; }

 private:
  std::filesystem::path path_;
  std::atomic<int> opens_{0};
  std::jthread watcher_;
};

}  // namespace tarnwick::testing
