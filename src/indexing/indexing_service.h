// IndexingService: the reader's single entry point for index builds.
//
// It owns the runtime of the build queue (index_queue_machine.h) and supplies its build step:
// one unit is one index type of one dictionary, built through the index coordinator's managed
// build (IndexingManaging::buildIndex / buildFuzzyIndex / buildFullTextIndex). Every state
// change of the queue becomes a Snapshot on `updates()`; the start and end of every build are
// reported as DictionaryOperationEvent values through `onDiagnostic`. One service exists per
// reader session.
//
// Threading: every member is called on the UI executor, and the service is destroyed there.
// The queue's worker effects run on a small task pool of the service's own, one thread per
// possible worker and two more for the queue's own messages: each worker waits there for its
// build's progress stream for as long as the build runs, and must not take a thread of the
// shared pool on which the builds themselves run (with two cores, two waiting workers would
// starve their own builds).
//
// Stopping a build: the service cancels the build's progress stream (IndexBuildStream::cancel),
// whose end the coordinator takes as the consumer stopping; the build's job lifetime holds the
// service's consumer task and is cancelled when the queue marks the worker stopping (cancel,
// pause, shutdown). The coordinator's own close waits for the managed builds to leave their
// folders; the service waits only for its consumers.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dict/uuid.h"
#include "indexing/index_queue_machine.h"
#include "indexing/indexing_managing.h"
#include "library/dictionary_operation_event.h"
#include "indexes/index_storage.h"
#include "library/library_model.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::indexing {

// How the indexing policy (and anything else that only queues builds) reaches the service.
class IndexBuildEnqueuing {
 public:
  virtual ~IndexBuildEnqueuing() = default;
  virtual void enqueue(const dict::Uuid& id, library::IndexType type) = 0;
  virtual void cancel(const dict::Uuid& id, library::IndexType type) = 0;
};

class IndexingService final : public IndexBuildEnqueuing {
 public:
  using Outcome = IndexQueueMachine::Outcome;
  using FailureMarks = std::map<dict::Uuid, std::set<library::IndexType>>;
  using FailureReasons = std::map<dict::Uuid, std::map<library::IndexType, std::string>>;

  // The indexing state as the interface shows it.
  struct Snapshot {
    // The library's dictionaries with a worker, running or stopping, in library order.
    std::vector<library::ManagedDictionary> active;
    // The library's dictionaries with a pending unit and no worker, in library order.
    std::vector<library::ManagedDictionary> queued;
    // One entry per worker, by dictionary; a stopping worker's job has no fraction.
    std::map<dict::Uuid, IndexJob> jobs;
    bool isPaused = false;
    std::size_t stoppingCount = 0;
    // The status line in the library's default language; none when there is nothing to say.
    std::optional<std::string> summary;
    // Per dictionary the index types whose last build failed.
    FailureMarks failed;
    // Why each of those builds failed (indexBuildFailureReason: a full disk, a damaged file, a
    // folder or device in place of the index file, else the error's text).
    FailureReasons failureReasons;

    // The status line in `language` (a locale identifier such as "de" or "pt_BR").
    std::optional<std::string> summaryIn(std::string_view language) const;
  };

  // The status line for these counts (see the README for the rules); empty language: default.
  static std::optional<std::string> statusLine(std::size_t stopping, std::size_t active, std::size_t queued,
                                               bool paused, std::string_view language = {});

  // Creates no runtime and no thread; the first event does.
  IndexingService(runtime::UiExecutor& ui, std::shared_ptr<IndexingManaging> manager);
  // A shared service whose last reference may go away on any thread: the destruction is handed
  // to the UI executor (done at once when already there). An executor that ends without running
  // that job (it drops the jobs it still holds) destroys the service as it drops the job, so the
  // service's threads are joined before the executor is gone, never left to post to it.
  static std::shared_ptr<IndexingService> make(runtime::UiExecutor& ui, std::shared_ptr<IndexingManaging> manager);
  ~IndexingService() override;
  IndexingService(const IndexingService&) = delete;
  IndexingService& operator=(const IndexingService&) = delete;

  // Called on the UI executor with every build's start and end.
  std::function<void(const library::DictionaryOperationEvent&)> onDiagnostic;

  // Every snapshot, unbounded; finished once the queue is closed. One consumer.
  runtime::Channel<Snapshot> updates() const { return updates_; }
  // The changes of one burst (everything the UI executor runs before the snapshot's own job)
  // become one snapshot: adding a thousand dictionaries copies the library once, not once per
  // queued unit. Off by default: every change is a snapshot of its own.
  void setCoalescedUpdates(bool coalesced) { coalesced_ = coalesced; }

  void enqueue(const dict::Uuid& id, library::IndexType type) override;
  void cancel(const dict::Uuid& id, library::IndexType type) override;
  // Cancels the unit and calls `done` (on the UI executor) once no worker runs it; at once when
  // none did.
  void stop(const dict::Uuid& id, library::IndexType type, std::function<void()> done);
  // The queue keeps the limit within 1…3.
  void setMaxWorkers(int n);
  void pause();
  void resume();

  int maxWorkers() const;
  bool isPaused() const;
  std::map<dict::Uuid, IndexJob> jobs() const;
  std::vector<library::ManagedDictionary> active() const;
  std::vector<library::ManagedDictionary> queued() const;
  std::optional<std::string> summary() const;
  FailureMarks failed() const;
  // Why the last build of this unit failed; nothing while it is not marked failed.
  std::optional<std::string> failureReason(const dict::Uuid& id, library::IndexType type) const;
  bool isIndexing(const dict::Uuid& id) const;
  std::optional<double> fraction(const dict::Uuid& id) const;
  // A running or stopping worker of the dictionary builds this type.
  bool isBuilding(const dict::Uuid& id, library::IndexType type) const;
  // The unit waits or runs.
  bool isQueued(const dict::Uuid& id, library::IndexType type) const;
  const IndexQueueMachine::State& queueState() const { return queueState_; }

  // Cancels the units of dictionaries that left the library (waiting or running), then
  // publishes.
  void refresh();
  // Starts the shutdown: the queue closes, every build is stopped, and once the queue is closed
  // the runtime is torn down. Later calls do nothing.
  void cancel();
  // cancel(), then calls `done` on the UI executor once the shutdown has ended (every build
  // ended, the queue closed, `updates()` finished).
  void awaitStopped(std::function<void()> done);
  bool isStopped() const { return stopped_; }

 private:
  struct BuildRun;

  void send(IndexQueueMachine::Event event);
  void ensureRuntime();
  void onState(const IndexQueueMachine::State& state);
  void publish();
  void sendSnapshot();
  Snapshot makeSnapshot() const;
  void whenNextChanged(std::function<void()> waiter);
  void waitForClosed();
  void waitForWorkers(std::vector<runtime::Uuid> tokens, std::function<void()> done);
  void finishShutdown();

  // The build step, on the UI executor: the start and the end of one worker's build.
  std::shared_ptr<BuildRun> beginBuild(const IndexUnit& unit, const runtime::Uuid& token);
  void endBuild(const IndexUnit& unit, const runtime::Uuid& token, Outcome outcome,
                const std::optional<std::string>& reason);
  void report(library::IndexType type, library::DictionaryOperationEvent::Stage stage);
  // The build step as the queue calls it, on a pool thread.
  static Outcome runBuild(const std::weak_ptr<IndexingService*>& anchor, runtime::UiExecutor& ui,
                          const IndexUnit& unit, const runtime::Uuid& token,
                          const IndexQueueMachine::Progress& progress, std::stop_token stop);

  runtime::UiExecutor& ui_;
  std::shared_ptr<IndexingManaging> manager_;
  runtime::Channel<Snapshot> updates_;
  IndexQueueMachine::State queueState_;
  std::vector<std::function<void()>> changes_;
  bool shutdownStarted_ = false;
  bool stopped_ = false;
  bool coalesced_ = false;
  bool snapshotPosted_ = false;  // coalesced: a job that sends the snapshot is waiting
  std::vector<std::function<void()>> stoppedWaiters_;
  std::unordered_map<runtime::Uuid, std::shared_ptr<BuildRun>> lifetimes_;
  FailureReasons failureReasons_;
  // Declared before the runtime: the runtime goes first, then the pool joins its threads.
  std::unique_ptr<runtime::TaskPool> pool_;
  std::unique_ptr<runtime::Runtime<IndexQueueMachine>> runtime_;
  std::shared_ptr<IndexingService*> anchor_;  // pool tasks hold it weakly, lock it on the UI executor only
};

}  // namespace tarnwick::indexing
