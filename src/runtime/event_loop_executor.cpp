/*
 * Queues jobs posted from any thread and runs them on the thread that calls runReady or runUntil.
 * Both take one job at a time through takeOne, which first moves due delayed jobs into the ready
 * queue, and hand it to runJob. One mutex guards both queues and the stopped flag, and jobs run
 * outside it so that they can post again.
 */
#include "runtime/event_loop_executor.h"

#include <algorithm>
#include <exception>

#include "runtime/job_errors.h"

namespace tarnwick::runtime {

namespace {

// Marks the calling thread as the loop's runner for the guard's lifetime (nesting allowed).
class Running {
 public:
  // Keeps the previous runner so that a job which itself runs the loop leaves the outer run marked
  // as current.
  explicit Running(std::atomic<std::thread::id>& runner)
      : runner_(runner), previous_(runner.exchange(std::this_thread::get_id())) {}
  ~Running() { runner_.store(previous_); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  std::atomic<std::thread::id>& runner_;
  std::thread::id previous_;
};

}  // namespace

EventLoopExecutor::~EventLoopExecutor() { stop(); }

void EventLoopExecutor::stop() {
  std::deque<Job> ready;
  std::multimap<Clock::time_point, Job> delayed;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Emptied under the lock that sets the flag, so a concurrent post either lands in these queues
    // or sees the stop.
    ready.swap(ready_);
    delayed.swap(delayed_);
  }
  posted_.notify_all();
  // Destroyed here, outside the lock: a job's captures may post again while they go.
}

bool EventLoopExecutor::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void EventLoopExecutor::post(Job job) {
  {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      job = nullptr;  // destroyed without running, outside the lock
      return;
    }
    ready_.push_back(std::move(job));
  }
  posted_.notify_all();
}

void EventLoopExecutor::postAfter(Clock::duration delay, Job job) {
  const auto due = Clock::now() + std::max(delay, Clock::duration::zero());
  {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      job = nullptr;
      return;
    }
    delayed_.emplace(due, std::move(job));
  }
  posted_.notify_all();
}

bool EventLoopExecutor::isCurrent() const { return runner_.load() == std::this_thread::get_id(); }

EventLoopExecutor::Clock::time_point EventLoopExecutor::now() const { return Clock::now(); }

bool EventLoopExecutor::takeOne(Job& job) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Due jobs join behind the ready ones, earliest first: with A ready, B due 5 ms ago and C 2 ms
  // ago, the order is A, B, C.
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    ready_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
  if (ready_.empty()) return false;
  job = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

void EventLoopExecutor::runJob(Job& job) {
  Running running(runner_);
  try {
    job();
  } catch (...) {
    reportUncaughtJobError(std::current_exception(), "EventLoopExecutor job");
  }
  job = nullptr;  // captures go while the thread still counts as the runner
}

// Also runs jobs posted by the jobs it runs; a job that threw still counts.
std::size_t EventLoopExecutor::runReady() {
  std::size_t count = 0;
  Job job;
  while (takeOne(job)) {
    runJob(job);
    ++count;
  }
  return count;
}

bool EventLoopExecutor::runUntil(const std::function<bool()>& done, Clock::duration timeout, Clock::duration poll) {
  const auto deadline = Clock::now() + timeout;
  poll = std::max(poll, Clock::duration(std::chrono::microseconds(100)));
  for (;;) {
    if (done()) return true;
    Job job;
    if (takeOne(job)) {
      runJob(job);
      continue;
    }
    const auto now = Clock::now();
    // Reached only when no job is ready, so a busy queue can run past the timeout.
    if (now >= deadline) return done();
    std::unique_lock lock(mutex_);
    // A change in done() may come without a post, so poll caps the wait: deadline in 50 ms, poll
    // 10 ms, next job due in 3 ms gives 3 ms.
    auto wake = std::min(deadline, now + poll);
    if (!delayed_.empty()) wake = std::min(wake, delayed_.begin()->first);
    posted_.wait_until(lock, wake, [&] { return !ready_.empty() || stopped_; });
    if (stopped_ && ready_.empty() && delayed_.empty()) {
      lock.unlock();
      // Nothing can run any more; only the condition itself may still turn true.
      if (done()) return true;
      if (Clock::now() >= deadline) return false;
      // After a stop the wait above returns at once, so this sleep keeps the loop from spinning.
      std::this_thread::sleep_for(std::min(poll, deadline - Clock::now()));
    }
  }
}

}  // namespace tarnwick::runtime
