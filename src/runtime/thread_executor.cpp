/*
 * Runs jobs one at a time on an owned thread that sleeps on a condition variable between them.
 * post() fills a ready queue and postAfter() a map ordered by due time; loop() moves due entries
 * to the back of the ready queue and runs its front with the mutex released. stop() raises a flag
 * under that mutex and joins.
 */
#include "runtime/thread_executor.h"

#include <exception>

#include "runtime/job_errors.h"
#include "runtime/signal_stack.h"

namespace tarnwick::runtime {

ThreadExecutor::ThreadExecutor() : thread_([this] { loop(); }) {}

ThreadExecutor::~ThreadExecutor() { stop(); }

void ThreadExecutor::post(Job job) {
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return;  // `job` is destroyed here, unrun
    }
    ready_.push_back(std::move(job));
  }
  changed_.notify_one();
}

void ThreadExecutor::postAfter(Clock::duration delay, Job job) {
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return;
    }
    // A negative delay counts as zero, and jobs with equal due times keep their insertion order.
    delayed_.emplace(Clock::now() + std::max(delay, Clock::duration::zero()), std::move(job));
  }
  changed_.notify_one();
}

bool ThreadExecutor::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

ThreadExecutor::Clock::time_point ThreadExecutor::now() const { return Clock::now(); }

void ThreadExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ThreadExecutor::loop() {
  const AlternateSignalStack signalStack;  // a stack overflow in a job still reaches the crash handler
  std::unique_lock lock(mutex_);
  for (;;) {
    auto now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now && !stopping_) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      Job job = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        reportUncaughtJobError(std::current_exception(), "ThreadExecutor job");
      }
      // Destroys the captures before relocking, since a destructor among them may call post(),
      // which takes the mutex.
      job = nullptr;
      lock.lock();
      continue;
    }
    // Reached only with the ready queue empty, so stopping still runs what was queued there.
    if (stopping_) break;
    if (delayed_.empty()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, delayed_.begin()->first);
    }
  }
  // The dropped jobs are destroyed after the unlock, for the same reason as above.
  auto dropped = std::move(delayed_);
  delayed_.clear();
  lock.unlock();
}

}  // namespace tarnwick::runtime
