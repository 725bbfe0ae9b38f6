// UiExecutor: a serial executor that jobs are handed to from any thread.
//
// The application implements it over its event loop (the UI thread); tests use ManualExecutor,
// which the test thread drives; an actor runtime runs on a ThreadExecutor of its own. Jobs
// posted from one thread run in the order posted, one at a time, never concurrently with each
// other. Delayed jobs are measured on the executor's own steady clock, now(), which is the real
// monotonic clock in production and a virtual clock in tests.
//
// A job that an executor will never run (the executor was stopped or destroyed) is destroyed
// without being run; code that waits for a job relies on that (see delivery.h). An exception
// escaping a job is caught, handed to reportUncaughtJobError (job_errors.h), and the executor
// goes on with the next job.
#pragma once

#include <chrono>
#include <functional>

namespace tarnwick::runtime {

class UiExecutor {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  virtual ~UiExecutor() = default;

  // Queues `job` to run on the executor. Thread-safe.
  virtual void post(Job job) = 0;
  // Queues `job` to run once now() has reached the current now() + `delay`. Thread-safe.
  virtual void postAfter(Clock::duration delay, Job job) = 0;
  // True on the thread that runs this executor's jobs, while it runs them.
  virtual bool isCurrent() const = 0;
  // The executor's steady clock. Thread-safe.
  virtual Clock::time_point now() const = 0;
};

}  // namespace tarnwick::runtime
