#include "runtime/task_pool.h"

#include <algorithm>
#include <exception>

#include "runtime/job_errors.h"
#include "runtime/signal_stack.h"

namespace tarnwick::runtime {

void TaskHandle::cancel() const {
  if (shared_) shared_->stop.request_stop();
}

bool TaskHandle::isCancelled() const { return shared_ && shared_->stop.stop_requested(); }

void TaskHandle::join() const {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->finished.wait(lock, [this] { return shared_->done; });
}

bool TaskHandle::isDone() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

std::stop_token TaskHandle::stopToken() const { return shared_ ? shared_->stop.get_token() : std::stop_token{}; }

std::size_t TaskPool::defaultThreadCount() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

TaskPool& TaskPool::shared() {
  static TaskPool pool;
  return pool;
}

TaskPool::TaskPool(std::size_t threads) : threadCount_(std::max<std::size_t>(threads, 1)) {}

TaskPool::~TaskPool() { stop(); }

void TaskPool::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto* queue : {&userInitiated_, &utility_}) {
      for (auto& entry : *queue) entry.shared->stop.request_stop();
    }
    // Once stopping, submit() starts no thread: workers_ no longer changes.
    workers.swap(workers_);
  }
  available_.notify_all();
  for (auto& worker : workers) worker.join();
}

TaskHandle TaskPool::submit(TaskPriority priority, Job job) {
  auto shared = std::make_shared<TaskHandle::Shared>();
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      // Too late to run anything: the job runs here, already cancelled, so that it still runs once.
      lock.unlock();
      shared->stop.request_stop();
      Entry entry{std::move(job), shared};
      runEntry(entry);
      return TaskHandle(std::move(shared));
    }
    auto& queue = priority == TaskPriority::userInitiated ? userInitiated_ : utility_;
    queue.push_back(Entry{std::move(job), shared});
    // One more thread when the waiting jobs outnumber the idle threads (a thread woken for an
    // earlier job still counts as idle until it has taken it).
    if (userInitiated_.size() + utility_.size() > idle_ && workers_.size() < threadCount_) {
      if (workers_.empty()) workers_.reserve(threadCount_);
      workers_.emplace_back([this] { work(); });  // it waits for the lock this call holds
    }
  }
  available_.notify_one();
  return TaskHandle(std::move(shared));
}

void TaskPool::runEntry(Entry& entry) {
  try {
    entry.job(entry.shared->stop.get_token());
  } catch (...) {
    reportUncaughtJobError(std::current_exception(), "TaskPool job");
  }
  entry.job = nullptr;  // release the job's captures before anyone joining it goes on
  {
    std::lock_guard lock(entry.shared->mutex);
    entry.shared->done = true;
  }
  entry.shared->finished.notify_all();
}

void TaskPool::work() {
  const AlternateSignalStack signalStack;  // a stack overflow in a job still reaches the crash handler
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(mutex_);
      while (!stopping_ && userInitiated_.empty() && utility_.empty()) {
        ++idle_;
        available_.wait(lock);
        --idle_;
      }
      auto& queue = !userInitiated_.empty() ? userInitiated_ : utility_;
      if (queue.empty()) return;  // stopping and nothing left
      entry = std::move(queue.front());
      queue.pop_front();
    }
    runEntry(entry);
  }
}

}  // namespace tarnwick::runtime
