// ManualExecutor: a UiExecutor for tests, driven by the test thread, with a virtual clock.
//
// post/postAfter may be called from any thread. Jobs run only inside runUntilIdle, advance or
// runUntil, on the thread that calls them; isCurrent() is true on that thread while it runs jobs.
// The clock starts at an arbitrary point and moves only by advance(). Jobs still queued when the
// executor is destroyed are destroyed without running. An exception escaping a job goes to the
// uncaught-job-error hook (job_errors.h) and the executor goes on with the next job.
//
// REQUIRES: only one thread drives the executor at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/ui_executor.h"

namespace tarnwick::runtime {

class ManualExecutor final : public UiExecutor {
 public:
  ManualExecutor() = default;
  ~ManualExecutor() override;
  ManualExecutor(const ManualExecutor&) = delete;
  ManualExecutor& operator=(const ManualExecutor&) = delete;

  void post(Job job) override;
  void postAfter(Clock::duration delay, Job job) override;
  bool isCurrent() const override;
  Clock::time_point now() const override;

  // Runs ready jobs, including those they post, until none is ready. The clock does not move;
  // delayed jobs that are not yet due stay queued. Returns the number of jobs run.
  std::size_t runUntilIdle();

  // Moves the clock forward by `by`, stopping at each delayed job's due time to run it, and runs
  // ready jobs before and after each step.
  void advance(Clock::duration by);

  // Runs ready jobs and blocks for jobs posted by other threads until `done()` is true (checked
  // between jobs, and every few milliseconds while nothing is posted). Returns false if `done()` is still false after `timeout` of real time; the
  // timeout is only a safety net against a hung test. The virtual clock does not move.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Number of delayed jobs not yet due. Thread-safe.
  std::size_t pendingDelayedCount() const;

 private:
  // Runs one ready job if there is one.
  bool runOne();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> ready_;
  std::multimap<Clock::time_point, Job> delayed_;  // equal due times keep posting order
  Clock::time_point now_{};
  std::atomic<std::thread::id> driver_{};
};

}  // namespace tarnwick::runtime
