#include "ui/qt_executor.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "runtime/job_errors.h"

namespace tarnwick::ui {

namespace {

void runJob(runtime::UiExecutor::Job& job) {
  try {
    job();
  } catch (...) {
    runtime::reportUncaughtJobError(std::current_exception(), "Qt UI executor job");
  }
}

}  // namespace

QtUiExecutor::QtUiExecutor() : shared_(std::make_shared<Shared>()), thread_(QThread::currentThread()) {
  shared_->context = new QObject();
}

QtUiExecutor::~QtUiExecutor() { stop(); }

void QtUiExecutor::stop() {
  QObject* context = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    context = std::exchange(shared_->context, nullptr);
  }
  // Removes the queued invocations and timers with it: their jobs are destroyed unrun.
  delete context;
}

void QtUiExecutor::post(Job job) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->context) {
    lock.unlock();
    job = nullptr;  // destroyed without running, outside the lock
    return;
  }
  // Posted under the lock, so stop() cannot delete the context in between; deleting it later
  // removes the event with the job.
  QMetaObject::invokeMethod(shared_->context, [job = std::move(job)]() mutable { runJob(job); }, Qt::QueuedConnection);
}

void QtUiExecutor::postAfter(Clock::duration delay, Job job) {
  const Clock::time_point due = now() + std::max(delay, Clock::duration::zero());
  if (isCurrent()) {
    startTimer(due, std::move(job));
    return;
  }
  post([this, shared = shared_, due, job = std::move(job)]() mutable {
    // Runs on the executor's thread, so the executor (and its context) still exists.
    startTimer(due, std::move(job));
  });
}

void QtUiExecutor::startTimer(Clock::time_point due, Job job) {
  QObject* context = shared_->context;
  if (!context) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now(), Clock::duration::zero()));
  // A timer of the context's own (not QTimer::singleShot, whose helper outlives the context until
  // a deferred delete), so stop() destroys a waiting job at once.
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, job = std::move(job)]() mutable {
    Job run = std::move(job);
    timer->deleteLater();
    runJob(run);
  });
  timer->start(left);
}

bool QtUiExecutor::isCurrent() const { return QThread::currentThread() == thread_; }

runtime::UiExecutor::Clock::time_point QtUiExecutor::now() const { return Clock::now(); }

}  // namespace tarnwick::ui
