// QtUiExecutor: the reader's UI executor over the Qt event loop of the thread that makes it (the
// application's main thread). post() queues the job as a queued invocation on a context object
// of that thread, so jobs posted from one thread run in the order posted; postAfter() starts a
// precise single-shot timer on that thread once the delay, measured from the call, is due.
// stop() (and the destructor) deletes the context object: every job still queued or waiting for
// its timer is destroyed without being run, and later posts are destroyed at once. An exception
// escaping a job goes to the uncaught-job-error hook and the loop goes on.
//
// post/postAfter/isCurrent/now are thread-safe; make, stop and destroy it on its thread.
#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>

#include "runtime/ui_executor.h"

namespace tarnwick::ui {

class QtUiExecutor final : public runtime::UiExecutor {
 public:
  QtUiExecutor();
  ~QtUiExecutor() override;
  QtUiExecutor(const QtUiExecutor&) = delete;
  QtUiExecutor& operator=(const QtUiExecutor&) = delete;

  void post(Job job) override;
  void postAfter(Clock::duration delay, Job job) override;
  bool isCurrent() const override;
  Clock::time_point now() const override;

  void stop();

 private:
  struct Shared {
    std::mutex mutex;
    QObject* context = nullptr;  // null once stopped
  };
  void startTimer(Clock::time_point due, Job job);

  std::shared_ptr<Shared> shared_;
  QThread* const thread_;
};

}  // namespace tarnwick::ui
