#include "runtime/manual_executor.h"

#include <algorithm>
#include <exception>

#include "runtime/job_errors.h"

namespace tarnwick::runtime {

namespace {

// Marks the calling thread as the driver for the lifetime of the guard (nesting allowed).
class Driving {
 public:
  explicit Driving(std::atomic<std::thread::id>& driver)
      : driver_(driver), previous_(driver.exchange(std::this_thread::get_id())) {}
  ~Driving() { driver_.store(previous_); }
  Driving(const Driving&) = delete;
  Driving& operator=(const Driving&) = delete;

 private:
  std::atomic<std::thread::id>& driver_;
  std::thread::id previous_;
};

}  // namespace

ManualExecutor::~ManualExecutor() {
  std::deque<Job> ready;
  std::multimap<Clock::time_point, Job> delayed;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    delayed.swap(delayed_);
  }
  // Destroyed here, outside the lock: a job's captures may post again while they are destroyed.
}

// The waiters are woken while the lock is held: once the destructor has taken the lock, no
// poster is still inside notify_all (a pool thread's last post may race the executor's end).
void ManualExecutor::post(Job job) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
  posted_.notify_all();
}

void ManualExecutor::postAfter(Clock::duration delay, Job job) {
  std::lock_guard lock(mutex_);
  delayed_.emplace(now_ + std::max(delay, Clock::duration::zero()), std::move(job));
  posted_.notify_all();
}

bool ManualExecutor::isCurrent() const { return driver_.load() == std::this_thread::get_id(); }

ManualExecutor::Clock::time_point ManualExecutor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualExecutor::pendingDelayedCount() const {
  std::lock_guard lock(mutex_);
  return delayed_.size();
}

bool ManualExecutor::runOne() {
  Job job;
  {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return false;
    job = std::move(ready_.front());
    ready_.pop_front();
  }
  Driving driving(driver_);
  try {
    job();
  } catch (...) {
    reportUncaughtJobError(std::current_exception(), "ManualExecutor job");
  }
  job = nullptr;  // captures are released before the next job, while still marked as driving
  return true;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

void ManualExecutor::advance(Clock::duration by) {
  Clock::time_point target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    runUntilIdle();
    std::lock_guard lock(mutex_);
    auto first = delayed_.begin();
    if (first == delayed_.end() || first->first > target) {
      now_ = std::max(now_, target);
      break;
    }
    now_ = std::max(now_, first->first);
    ready_.push_back(std::move(first->second));
    delayed_.erase(first);
  }
  runUntilIdle();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (!done()) {
      if (!runOne()) break;
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // `done()` may become true on another thread without anything being posted (a pool task
    // setting a flag), so look again every few milliseconds rather than only when a job comes.
    std::unique_lock lock(mutex_);
    const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    posted_.wait_until(lock, wake, [this] { return !ready_.empty(); });
  }
}

}  // namespace tarnwick::runtime
