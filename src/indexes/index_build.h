// The plumbing every index build runs in: its progress value, its cancellation token, the
// lifetime that groups the builds of one owner, and the build stream that runs one build on
// the task pool and reports its progress.
//
// A build lifetime lets an owner (the indexing service's job, a managed build, the index
// coordinator) stop all its builds with one call and wait until every one has ended. The
// lifetime is passed explicitly to whatever starts builds on its behalf (there are no
// task-local values here); a build joins it when its stream is created.
//
// Joining is two steps, enter() and then setCancellation(), with the lock released between
// them, and a lifetime once stopped stays stopped: a cancel() that falls between the two finds
// no handler yet, but setCancellation() then calls the handler at once. So a cancel at any
// moment after enter() reaches the build — also for builders that start a task of their own
// and set its cancel handler afterwards.
//
// Everything here is thread-safe. Handlers and waiters are called outside the lifetime's lock,
// so a handler may call into lifetimes itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "dict/open_context.h"
#include "runtime/channel.h"
#include "runtime/task_pool.h"

namespace tarnwick::library {

// Progress of one build: items consumed so far and, when known, how many are expected.
// The progress element of every build: the one type the readers' opening context reports too.
using IndexingProgress = dict::IndexingProgress;

// The cancellation flag of one build. Cancelling twice is harmless. A build routine polls
// isCancelled() (or hands stopToken() to readers and stores) and stops by throwing
// base::OperationCancelled.
class IndexBuildToken {
 public:
  void cancel() noexcept { source_.request_stop(); }
  bool isCancelled() const noexcept { return source_.stop_requested(); }
  std::stop_token stopToken() const noexcept { return source_.get_token(); }

 private:
  std::stop_source source_;
};

class IndexBuildLifetime {
 public:
  using TaskID = std::uint64_t;
  using CancelHandler = std::function<void()>;

  // A fresh identifier for enter(); unique in the process.
  static TaskID newTaskID() noexcept;

  // Joins a task, without a cancel handler yet. A stopped lifetime accepts new tasks too.
  void enter(TaskID task);
  // Gives a joined task its cancel handler; calls it at once when the lifetime is already
  // stopped. Nothing when the task has already left.
  void setCancellation(TaskID task, CancelHandler handler);
  // The task has ended. The leave that empties the lifetime runs every waiter, in order.
  void leave(TaskID task);
  // Stops the lifetime for good and calls each handler present now (the tasks stay until they
  // leave). Calling it again calls the handlers present then again.
  void cancel();

  // `callback` runs once the lifetime has no task: at once on this thread when it has none
  // now, else on the thread of the leave that empties it. Stopping has no part in this.
  void whenEmpty(std::function<void()> callback);
  // Blocks until the lifetime has no task. Not on the UI thread: use whenEmpty there.
  void wait();

  bool isStopped() const;
  std::size_t taskCount() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<TaskID, CancelHandler> tasks_;  // an empty handler: joined, not yet set
  bool stopped_ = false;
  std::vector<std::function<void()>> waiters_;
};

// The consumer's end of one build's progress. receive() blocks for the next value and returns
// nothing at the end; a build that failed rethrows its error once after the buffered values
// (base::OperationCancelled when it was cancelled). cancel() — or destroying the stream —
// stops listening and cancels the build's token; the build still ends by itself and leaves its
// lifetime. Movable, not copyable.
class IndexBuildStream {
 public:
  explicit IndexBuildStream(runtime::Channel<IndexingProgress> channel) : channel_(std::move(channel)) {}
  IndexBuildStream(IndexBuildStream&& other) noexcept : channel_(std::move(other.channel_)) { other.channel_.reset(); }
  IndexBuildStream& operator=(IndexBuildStream&& other) noexcept;
  IndexBuildStream(const IndexBuildStream&) = delete;
  IndexBuildStream& operator=(const IndexBuildStream&) = delete;
  ~IndexBuildStream();

  std::optional<IndexingProgress> receive() const { return channel_->receive(); }
  std::optional<IndexingProgress> receive(std::stop_token stop) const { return channel_->receive(std::move(stop)); }
  std::optional<IndexingProgress> tryReceive() const { return channel_->tryReceive(); }
  void cancel() const { channel_->cancel(); }
  bool isEnded() const { return channel_->isEnded(); }

 private:
  std::optional<runtime::Channel<IndexingProgress>> channel_;
};

using ProgressReport = std::function<void(const IndexingProgress&)>;
// A build: runs to its end, reporting progress (from any thread) and polling the token; throws
// base::OperationCancelled when cancelled, any other error when it fails.
using IndexBuildRoutine = std::function<void(const IndexBuildToken& token, const ProgressReport& report)>;

// Starts `routine` on `pool` at `priority` and returns its progress stream (unbounded: no
// value is dropped while someone listens). When `lifetime` is given the build joins it before
// this returns — with a token already cancelled when the lifetime is stopped — and leaves it
// after the stream has ended, so a waiter of the lifetime wakes only after the stream's end.
// The pool job is never cancelled from outside: the build stops by its token, which is
// cancelled by the lifetime, by the stream's consumer, or by the pool's shutdown.
IndexBuildStream indexBuildStream(runtime::TaskPool& pool, runtime::TaskPriority priority,
                                  std::shared_ptr<IndexBuildLifetime> lifetime, IndexBuildRoutine routine);

// Why a build failed, in words for the indexing status and dictprobe: "No space left on device.",
// "The index file is damaged.", "The index file is a folder or device, not a file.", "The index
// file is a symbolic link, which could not be replaced." (a build removes a link first), else the
// error's own text. Nothing for no error or a cancellation.
std::optional<std::string> indexBuildFailureReason(const std::exception_ptr& error);

}  // namespace tarnwick::library
