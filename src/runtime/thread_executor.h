// ThreadExecutor: a UiExecutor with a thread of its own, on the real steady clock.
//
// Used as the serial executor of an actor runtime. post/postAfter are thread-safe. stop() stops
// accepting jobs, runs the ready jobs already queued, drops delayed ones and joins the thread;
// jobs posted after stop() are destroyed at once without running. The destructor calls stop().
// An exception escaping a job goes to the uncaught-job-error hook (job_errors.h) and the
// executor goes on with the next job.
//
// REQUIRES: stop() and the destructor are not called from the executor's own thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/ui_executor.h"

namespace tarnwick::runtime {

class ThreadExecutor final : public UiExecutor {
 public:
  ThreadExecutor();
  ~ThreadExecutor() override;
  ThreadExecutor(const ThreadExecutor&) = delete;
  ThreadExecutor& operator=(const ThreadExecutor&) = delete;

  void post(Job job) override;
  void postAfter(Clock::duration delay, Job job) override;
  bool isCurrent() const override;
  Clock::time_point now() const override;

  void stop();

 private:
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> ready_;
  std::multimap<Clock::time_point, Job> delayed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwick::runtime
