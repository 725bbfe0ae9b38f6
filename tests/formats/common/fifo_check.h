// FIFO checks for the reader suites of formats/common's family (Apple, Babylon, dictd, Sdict,
// TEI, StarDict): a FIFO named like a dictionary file must be refused at once, never waited on.
// The opening runs on a thread of its own under a generous watchdog, so a reader that blocked
// fails the test instead of hanging the suite. Header-only; test code.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "base/error.h"
#include "wait_limit.h"

namespace tarnwick::testing {

inline void makeFifo(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Runs `open` and returns what it threw (null when it returned). A call still running after 30 s
// means the reader waits on the FIFO: the process ends with a message, since the thread cannot
// be stopped.
inline std::exception_ptr openPromptly(const std::function<void()>& open) {
  std::packaged_task<std::exception_ptr()> task([open] {
    try {
      open();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  });
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(kWaitLimit) != std::future_status::ready) {
    std::cerr << "the reader blocked on a FIFO\n";
    std::_Exit(1);
  }
  return result.get();
}

// Checks that `error` is an E (the reader's error type) and hands it to `check`.
template <class E, class Check>
void expectErrorOf(const std::exception_ptr& error, Check&& check) {
  ASSERT_TRUE(error) << "a FIFO was accepted";
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    check(e);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error: " << e.what();
  }
}

}  // namespace tarnwick::testing
