/*
 * Runs index builds on the task pool, groups them so that an owner can stop them and wait for
 * them, and puts their errors into words. indexBuildStream joins the lifetime, then submits a job;
 * the lifetime, the consumer and the pool's shutdown all stop it through one shared token.
 * Progress and the final error travel back through a channel, which the job finishes before it
 * leaves the lifetime.
 */
#include "indexes/index_build.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/freed_memory.h"
#include "indexes/partial_index_file.h"
#include "indexes/sqlite_database.h"

namespace tarnwick::library {
namespace {

constexpr std::string_view kDiskFullReason = "No space left on device.";
constexpr std::string_view kDamagedFileReason = "The index file is damaged.";
constexpr std::string_view kNotAFileReason = "The index file is a folder or device, not a file.";
constexpr std::string_view kLinkReason = "The index file is a symbolic link, which could not be replaced.";

// Why what stands at `path` is no index file (a link, a folder, a device); nothing for a file.
std::optional<std::string> notAFileReason(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ignored;
  // symlink_status looks at the link itself; a status that followed it would describe the target,
  // and the link test below would never hold.
  const auto status = std::filesystem::symlink_status(path, ignored);
  if (std::filesystem::is_symlink(status)) return std::string(kLinkReason);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return std::string(kNotAFileReason);
  }
  return std::nullopt;
}

}  // namespace


// IndexBuildLifetime

IndexBuildLifetime::TaskID IndexBuildLifetime::newTaskID() noexcept {
  static std::atomic<TaskID> next{1};
  // Relaxed order is enough: the numbers need to differ, and no other data is published through
  // them.
  return next.fetch_add(1, std::memory_order_relaxed);
}

void IndexBuildLifetime::enter(TaskID task) {
  std::lock_guard lock(mutex_);
  tasks_.try_emplace(task);
}

void IndexBuildLifetime::setCancellation(TaskID task, CancelHandler handler) {
  bool callNow = false;
  {
    std::lock_guard lock(mutex_);
    const auto entry = tasks_.find(task);
    if (entry == tasks_.end()) return;  // already left
    // Storing the handler and reading stopped_ under one lock leaves no gap: an earlier cancel()
    // has set stopped_, a later one finds the handler.
    entry->second = handler;
    callNow = stopped_;
  }
  if (callNow && handler) handler();
}

void IndexBuildLifetime::leave(TaskID task) {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    tasks_.erase(task);
    // Swapping the list out makes a waiter run once. It runs after the lock is released, so a new
    // task may have entered by then.
    if (tasks_.empty()) woken.swap(waiters_);
  }
  for (auto& waiter : woken) waiter();
}

// Handlers are copied out because one may call leave(), which takes the same mutex and changes the
// map. A copy can therefore run after its task has left, so it must own what it touches, as the
// token's shared_ptr does.
void IndexBuildLifetime::cancel() {
  std::vector<CancelHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const auto& [task, handler] : tasks_) {
      if (handler) handlers.push_back(handler);
    }
  }
  for (auto& handler : handlers) handler();
}

void IndexBuildLifetime::whenEmpty(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    // Tested and queued under one lock, so the last leave() cannot slip in between and strand the
    // callback.
    if (!tasks_.empty()) {
      waiters_.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

void IndexBuildLifetime::wait() {
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared with the callback, which may still be unlocking or notifying on another thread when
  // wait() returns. A build must not wait on its own lifetime: its leave() comes only after its
  // routine returns.
  const auto signal = std::make_shared<Signal>();
  whenEmpty([signal] {
    std::lock_guard lock(signal->mutex);
    signal->done = true;
    signal->changed.notify_all();
  });
  std::unique_lock lock(signal->mutex);
  signal->changed.wait(lock, [&] { return signal->done; });
}

bool IndexBuildLifetime::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::size_t IndexBuildLifetime::taskCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// IndexBuildStream

IndexBuildStream& IndexBuildStream::operator=(IndexBuildStream&& other) noexcept {
  if (this != &other) {
    if (channel_) channel_->cancel();
    channel_ = std::move(other.channel_);
    // A moved-from optional still holds a value, so without the reset the other stream's
    // destructor would cancel a channel.
    other.channel_.reset();
  }
  return *this;
}

IndexBuildStream::~IndexBuildStream() {
  if (channel_) channel_->cancel();
}

IndexBuildStream indexBuildStream(runtime::TaskPool& pool, runtime::TaskPriority priority,
                                  std::shared_ptr<IndexBuildLifetime> lifetime, IndexBuildRoutine routine) {
  const auto token = std::make_shared<IndexBuildToken>();
  const IndexBuildLifetime::TaskID task = IndexBuildLifetime::newTaskID();
  if (lifetime) {
    // Joined before the submit, so a build still queued already counts as a task and a stopped
    // lifetime cancels its token before it starts.
    lifetime->enter(task);
    lifetime->setCancellation(task, [token] { token->cancel(); });
  }
  runtime::Channel<IndexingProgress> channel(runtime::BufferingPolicy::unbounded());
  channel.onTermination([token](runtime::ChannelTermination) { token->cancel(); });
  auto job = [token, task, channel, lifetime, routine = std::move(routine)](std::stop_token poolStop) {
    // If the pool is already stopping, the constructor runs this callback at once and the routine
    // begins with a cancelled token.
    const std::stop_callback shutdown(poolStop, [token] { token->cancel(); });
    std::exception_ptr error;
    try {
      routine(*token, [channel](const IndexingProgress& progress) { channel.send(progress); });
    } catch (...) {
      error = std::current_exception();
    }
    // The error is handed over whole (moved, outside the handler): this thread keeps no
    // reference to an exception object the consumer is reading.
    if (!error) {
      channel.finish();
    } else if (base::categoryOf(error) == base::ErrorCategory::cancelled) {
      // Whatever error carried the cancelled category, the consumer receives a fresh
      // OperationCancelled.
      error = nullptr;
      channel.finish(std::make_exception_ptr(base::OperationCancelled()));
    } else {
      channel.finish(std::move(error));
    }
    // A build's tables (headwords, folded forms, staged lists, texts) were freed: hand the
    // memory back, so that the next build of a library-wide run does not start on top of it.
    base::returnFreedMemory();
    // Reached after a failed routine too, since its error was caught above; without it wait()
    // would block for good.
    if (lifetime) lifetime->leave(task);
  };
  try {
    pool.submit(priority, std::move(job));
  } catch (...) {  // the job never runs: end its stream and leave for it
    // The caller still gets a stream, and the submit error comes out of receive().
    channel.finish(std::current_exception());
    if (lifetime) lifetime->leave(task);
  }
  return IndexBuildStream(std::move(channel));
}

std::optional<std::string> indexBuildFailureReason(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const base::OperationCancelled&) {
    return std::nullopt;
  } catch (const sqlite::SQLiteError& e) {
    // Asked before isDamage(), so an error that counts as both is reported as a full disk.
    if (isDiskFull(error)) return std::string(kDiskFullReason);
    if (e.isDamage()) return std::string(kDamagedFileReason);
    // Looked up now, not when the error arose: the answer describes what stands at the path at
    // this moment.
    if (auto reason = notAFileReason(e.path())) return reason;
    return std::string(e.what());
  } catch (const base::Error& e) {
    // A cancellation can also arrive as a plain base::Error, known by its category alone.
    if (e.category() == base::ErrorCategory::cancelled) return std::nullopt;
    if (isDiskFull(error)) return std::string(kDiskFullReason);
    if (auto reason = notAFileReason(e.path())) return reason;
    return std::string(e.what());
  } catch (const std::system_error& e) {  // filesystem_error too
    if (isDiskFull(error)) return std::string(kDiskFullReason);
    return std::string(e.what());
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown error");
  }
}

}  // namespace tarnwick::library
