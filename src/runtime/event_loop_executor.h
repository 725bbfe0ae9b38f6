// EventLoopExecutor: the UI executor of a command-line process. The thread that calls run()
// (usually the main thread) runs the jobs; there is no thread of its own. Delayed jobs are
// measured on the real steady clock.
//
// post/postAfter are thread-safe. Jobs run only inside runUntil and runReady, on the calling
// thread, one at a time, ready jobs in posting order and delayed jobs at their due time (equal
// due times in posting order); isCurrent() is true on that thread while it runs them. stop()
// drops every queued job without running it, and a job posted after stop() is destroyed at
// once (code waiting for a job relies on that, see delivery.h). The destructor calls stop().
// An exception escaping a job goes to the uncaught-job-error hook (job_errors.h) and the loop
// goes on with the next job.
//
// REQUIRES: only one thread runs the loop at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/ui_executor.h"

namespace tarnwick::runtime {

class EventLoopExecutor final : public UiExecutor {
 public:
  EventLoopExecutor() = default;
  ~EventLoopExecutor() override;
  EventLoopExecutor(const EventLoopExecutor&) = delete;
  EventLoopExecutor& operator=(const EventLoopExecutor&) = delete;

  void post(Job job) override;
  void postAfter(Clock::duration delay, Job job) override;
  bool isCurrent() const override;
  Clock::time_point now() const override;

  // Runs jobs as they become ready or due until `done()` is true, or until `timeout` has passed.
  // `done` is checked before the first job, between jobs, and every `poll` while nothing is
  // posted (so a condition that turns true on another thread without a post is seen). Returns
  // `done()` at the end.
  bool runUntil(const std::function<bool()>& done, Clock::duration timeout,
                Clock::duration poll = std::chrono::milliseconds(5));
  // Runs the jobs that are ready or due now, including the ready ones they post, until none is.
  // Does not wait. Returns the number of jobs run.
  std::size_t runReady();

  // Drops every queued job; later posts are destroyed at once. Idempotent.
  void stop();
  bool isStopped() const;

 private:
  // Moves due delayed jobs to the ready queue and takes the first ready job, if any.
  bool takeOne(Job& job);
  void runJob(Job& job);

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> ready_;
  std::multimap<Clock::time_point, Job> delayed_;
  bool stopped_ = false;
  std::atomic<std::thread::id> runner_{};
};

}  // namespace tarnwick::runtime
