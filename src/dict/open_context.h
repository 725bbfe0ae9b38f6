// What a reader is given when it opens a dictionary: the opening contract every format follows.
//
//   auto source = SomeDictionary::open(path, context);
//
// - `stop`: the caller's cancellation. A reader checks it between units of work (a block, a
//   page, a few thousand headwords) and throws base::OperationCancelled when asked to stop.
// - `afterReplacement`: see the field.
// - `progress`: called now and then with the work done so far (and the total when known), on
//   the opening thread or a pool thread; may be empty.
// - `pool`: where a reader runs parallel work (parallelFor). Readers start no threads of their
//   own; without a pool everything runs on the calling thread.
// - `blocks`: the store of decoded blocks the reader's caches draw on (the process-wide one
//   unless a test injects a small one).
// - `openings`: where the reader may find and keep a snapshot of its opening
//   (dict/opening_cache.h), so that reopening an unchanged file skips the slow part; may be
//   null (no snapshots). A reader that uses it answers exactly as it would without it.
// - `pairings`: where a reader whose index and data are separate files (dictd, StarDict) finds
//   the record of its last accepted opening and keeps the record of this one
//   (formats/common/data_fit.h); may be null (nothing to judge a changed file against).
//
// A default-constructed context is valid: no cancellation, no progress, no pool, the process
// store. The context is only borrowed during the opening; a reader keeps nothing of it but its
// block store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <condition_variable>

#include "base/error.h"
#include "codec/block_cache.h"
#include "dict/opening_cache.h"
#include "runtime/task_pool.h"

namespace tarnwick::dict {

// Work done by an opening or an index build: a processed count and, when known, the total.
struct IndexingProgress {
  std::int64_t processed = 0;
  std::optional<std::int64_t> total;

  // processed ÷ total, capped at 1.0; absent when total is absent or below 1.
  std::optional<double> fraction() const noexcept {
    if (!total || *total < 1) return std::nullopt;
    const double f = static_cast<double>(processed) / static_cast<double>(*total);
    return f < 1.0 ? f : 1.0;
  }
  friend bool operator==(const IndexingProgress&, const IndexingProgress&) = default;
};

struct OpenContext {
  std::stop_token stop;
  std::function<void(IndexingProgress)> progress;
  runtime::TaskPool* pool = nullptr;
  runtime::TaskPriority priority = runtime::TaskPriority::userInitiated;
  codec::BlockStore* blocks = nullptr;
  const OpeningCache* openings = nullptr;
  const OpeningCache* pairings = nullptr;
  // Set when the dictionary is opened again because one of its files was replaced: a reader
  // whose files are read at different moments (an index and its data file) then checks that they
  // make a whole and throws base::FilesChanging when they do not (yet).
  bool afterReplacement = false;

  // Throws base::OperationCancelled when the caller asked to stop.
  void throwIfCancelled() const { base::throwIfStopped(stop); }
  bool cancelled() const noexcept { return stop.stop_requested(); }
  void report(std::int64_t processed, std::optional<std::int64_t> total = std::nullopt) const {
    if (progress) progress(IndexingProgress{processed, total});
  }
  codec::BlockStore& blockStore() const { return blocks != nullptr ? *blocks : codec::BlockStore::process(); }

  // Calls fn(i) once for every i in [0, count), on the pool's threads and the calling thread,
  // and returns when all calls have ended. The calling thread takes part, so this never waits
  // on a pool that is busy (or on its own thread when called from a pool job). The first
  // exception thrown by a call is rethrown here after all calls have ended; once one call has
  // thrown, calls not yet started are skipped. `maxParallel` bounds the threads used (0: the
  // pool's size plus the caller).
  template <class Fn>
  void parallelFor(std::size_t count, Fn&& fn, std::size_t maxParallel = 0) const;
};

namespace detail {
struct ParallelForState {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable allDone;
  std::size_t finished = 0;
  std::exception_ptr error;
};
}  // namespace detail

template <class Fn>
void OpenContext::parallelFor(std::size_t count, Fn&& fn, std::size_t maxParallel) const {
  if (count == 0) return;
  auto state = std::make_shared<detail::ParallelForState>();
  auto* call = &fn;
  // Runs calls until none are left. Returns how many it finished.
  auto drain = [state, call, count]() {
    std::size_t done = 0;
    for (;;) {
      const std::size_t i = state->next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      if (!state->failed.load(std::memory_order_relaxed)) {
        try {
          (*call)(i);
        } catch (...) {
          std::lock_guard lock(state->mutex);
          if (!state->error) state->error = std::current_exception();
          state->failed.store(true, std::memory_order_relaxed);
        }
      }
      ++done;
    }
    if (done > 0) {
      std::lock_guard lock(state->mutex);
      state->finished += done;
      if (state->finished == count) state->allDone.notify_all();
    }
  };
  std::size_t helpers = 0;
  if (pool != nullptr && count > 1) {
    helpers = std::min(count - 1, pool->threadCount());
    if (maxParallel > 0) helpers = std::min(helpers, maxParallel - 1);
  }
  // A helper that starts after every call was taken finds nothing to do and only touches
  // `state`, which it shares; `fn` is reached only while calls remain, and the caller waits for
  // all of them, so it outlives every use.
  for (std::size_t h = 0; h < helpers; ++h) pool->submit(priority, [drain](std::stop_token) { drain(); });
  drain();
  std::unique_lock lock(state->mutex);
  state->allDone.wait(lock, [&] { return state->finished == count; });
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace tarnwick::dict
