/*
 * Runs a job on an executor while the caller blocks on a completion flag shared by both threads.
 */
#include "runtime/delivery.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarnwick::runtime {

namespace {

struct Completion {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;

  void signal() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_all();
  }
};

// Signals when the last copy of the posted job is destroyed, whether the job ran or not.
struct SignalOnDestruction {
  std::shared_ptr<Completion> completion;
  ~SignalOnDestruction() { completion->signal(); }
};

}  // namespace

void runAndWait(UiExecutor& executor, UiExecutor::Job job, std::stop_token stop) {
  // Waiting here would block the very thread that has to run the job.
  if (executor.isCurrent()) {
    job();
    return;
  }
  auto completion = std::make_shared<Completion>();
  {
    // This local reference must go before the wait; otherwise a job destroyed unrun would never
    // wake the caller.
    std::shared_ptr<SignalOnDestruction> guard(new SignalOnDestruction{completion});
    executor.post([job = std::move(job), guard] {
      job();
      guard->completion->signal();
    });
  }
  std::unique_lock lock(completion->mutex);
  completion->done.wait(lock, stop, [&] { return completion->finished; });
}

}  // namespace tarnwick::runtime
