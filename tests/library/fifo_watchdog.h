// Runs a call that must not block on a FIFO: the call runs on a thread of its own; if it has
// not returned after a generous while, the test fails and the FIFO is opened for writing (and
// closed), which releases a reader that blocked in open(2) so the test can end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include "wait_limit.h"

namespace tarnwick::testing {

inline void expectReturnsWithoutBlocking(const std::function<void()>& call, const std::filesystem::path& fifo) {
  std::packaged_task<void()> task(call);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(kWaitLimit) != std::future_status::ready) {
    ADD_FAILURE() << "blocked on the FIFO " << fifo;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  done.get();
}

}  // namespace tarnwick::testing
