// AlternateSignalStack: an alternate signal stack of its own for the thread that creates it, so
// that a handler installed with SA_ONSTACK (the crash capture's) still runs when the thread has
// overflowed its stack. Only the thread that installs a crash handler gets one from the crash
// capture; every thread Tarnwick starts (the task pools' workers, a ThreadExecutor's thread, a
// job on Qt's thread pool) holds one of these for as long as it runs.
//
// The constructor maps 64 KiB (more when the system asks for more) below a guard page and makes
// it the calling thread's alternate stack, unless the thread already has one (the main thread
// after installCrashCapture, or a sanitizer's): then it leaves that one alone and owns nothing.
// The destructor switches the stack off again (if it is still the thread's) and unmaps it. A mapping that fails leaves the
// thread as it was.
//
// REQUIRES: created and destroyed on the same thread, destroyed before that thread ends, never
// while a handler runs on the stack.
#pragma once

#include <cstddef>

namespace tarnwick::runtime {

class AlternateSignalStack {
 public:
  AlternateSignalStack();
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  // Whether this object installed the thread's alternate stack (and will remove it).
  bool installed() const noexcept { return mapping_ != nullptr; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  void* stack_ = nullptr;  // inside the mapping, above its guard page
};

}  // namespace tarnwick::runtime
