// TaskPool: a fixed set of worker threads running blocking jobs at two priorities, and
// TaskHandle, the handle of one submitted job.
//
// Jobs of priority userInitiated are taken before any queued utility job; within a priority,
// first in, first out. Each job receives the std::stop_token of its handle: cancellation is
// cooperative, a job that never looks at the token runs to its end. Every submitted job runs
// exactly once, so join() always returns: when the pool is destroyed, jobs still queued are
// cancelled first and then run (they see the request to stop at once) before the workers are
// joined (stop() does the same earlier). An exception escaping a job is caught and handed to the
// uncaught-job-error hook (job_errors.h); the job still counts as done. submit() is thread-safe.
//
// REQUIRES: the pool is not destroyed from one of its own jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarnwick::runtime {

enum class TaskPriority { userInitiated, utility };

// Copyable; all copies refer to the same job. A default-constructed handle refers to nothing:
// cancel() does nothing and join() returns at once. Thread-safe.
class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the job to stop; does not wait for it.
  void cancel() const;
  bool isCancelled() const;
  // Blocks until the job has run to its end.
  void join() const;
  bool isDone() const;
  std::stop_token stopToken() const;

 private:
  friend class TaskPool;
  struct Shared {
    std::stop_source stop;
    mutable std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };
  explicit TaskHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

class TaskPool {
 public:
  using Job = std::function<void(std::stop_token)>;

  // REQUIRES: threads >= 1.
  explicit TaskPool(std::size_t threads = defaultThreadCount());
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  TaskHandle submit(TaskPriority priority, Job job);
  // The most threads the pool runs jobs on. A thread starts when a job is handed over and no
  // idle thread is left for it, so every waiting job has a thread as soon as the count allows
  // (as if all were started at once), and a pool that is handed few jobs starts few threads.
  std::size_t threadCount() const noexcept { return threadCount_; }

  // What the destructor does, earlier: cancels the queued jobs, waits for every job to end and
  // joins the threads; a job submitted afterwards runs at once on the calling thread, already
  // cancelled. Idempotent. REQUIRES: not called from one of the pool's own jobs.
  void stop();

  // The process-wide pool shared by the application's modules, made on first use. Each program's
  // main() stops it before returning (SharedTaskPoolStop), so that no thread of it outlives main
  // nor runs while the statics are torn down; what its jobs reach in the process (the block store,
  // the decoder contexts, the log and the job-error hook) is never destroyed, for an exit that
  // does not go through main's end.
  static TaskPool& shared();
  static std::size_t defaultThreadCount();

 private:
  struct Entry {
    Job job;
    std::shared_ptr<TaskHandle::Shared> shared;
  };
  void work();
  static void runEntry(Entry& entry);

  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<Entry> userInitiated_;
  std::deque<Entry> utility_;
  bool stopping_ = false;
  std::size_t threadCount_;
  std::size_t idle_ = 0;              // threads waiting for a job, under mutex_
  std::vector<std::thread> workers_;  // started by submit() as needed, under mutex_
};

// Stops the shared pool (TaskPool::shared().stop()) when it goes out of scope: the first object
// of each program's main().
class SharedTaskPoolStop {
 public:
  SharedTaskPoolStop() = default;
  ~SharedTaskPoolStop() { TaskPool::shared().stop(); }
  SharedTaskPoolStop(const SharedTaskPoolStop&) = delete;
  SharedTaskPoolStop& operator=(const SharedTaskPoolStop&) = delete;
};

}  // namespace tarnwick::runtime
