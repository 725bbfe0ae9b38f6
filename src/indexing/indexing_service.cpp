/*
 * Turns calls for index builds into events of a queue and shows each state of that queue to the
 * interface. The runtime hands every new state to onState, which stores it, cancels the builds of
 * stopping workers, publishes a snapshot and wakes waiters. A worker runs runBuild on the
 * service's own pool: it goes to the UI executor for beginBuild, reads the progress stream on its
 * own thread, and returns to the UI executor for endBuild. The service's state is touched on the
 * UI executor only, and late callbacks reach it through a weak anchor. Shutdown sends Close, waits
 * for the closed state, then tears the runtime down from a separate job.
 */
#include "indexing/indexing_service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "indexing/library_text.h"
#include "indexes/index_build.h"
#include "l10n/indexing_log.h"
#include "runtime/delivery.h"

namespace tarnwick::indexing {

using library::DictionaryOperationEvent;
using library::IndexType;
using Stage = DictionaryOperationEvent::Stage;
using Machine = IndexQueueMachine;

// One worker's build: the job lifetime, the consumer task joined to it, and the progress stream
// it reads. Shared by the UI executor (cancel handler) and the worker's pool thread (reader).
struct IndexingService::BuildRun {
  std::shared_ptr<library::IndexBuildLifetime> lifetime = std::make_shared<library::IndexBuildLifetime>();
  library::IndexBuildLifetime::TaskID task = library::IndexBuildLifetime::newTaskID();
  std::shared_ptr<library::IndexBuildStream> stream;  // set on the UI executor before the run is shared
  std::exception_ptr startError;                      // the coordinator threw instead of returning a stream
  // Set by the cancellation handler and read on the worker's pool thread, hence atomic. It lets
  // runBuild tell a cancelled stream from one that simply ended.
  std::atomic<bool> cancelled{false};
};

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

}  // namespace

// Stopping wins over everything else, then an empty queue, then the pause. With stopping 0, active
// 1 and queued 2 the English line is "Indexing 1 (2 queued)"; the same counts while paused give
// "Indexing paused (3)", and with stopping 1 the line is "Stopping 1 index build" whatever the
// rest says.
std::optional<std::string> IndexingService::statusLine(std::size_t stopping, std::size_t active, std::size_t queued,
                                                       bool paused, std::string_view language) {
  if (stopping >= 1) {
    return libraryText("Stopping %@ index build%@", {count(stopping), std::string(stopping == 1 ? "" : "s")}, language);
  }
  const std::size_t total = active + queued;
  if (total == 0) return std::nullopt;
  if (paused) return libraryText("Indexing paused (%@)", {count(total)}, language);
  if (active == 0) return libraryText("%@ to index", {count(queued)}, language);
  std::string line = libraryText("Indexing %@", {count(active)}, language);
  if (queued >= 1) line += libraryText(" (%@ queued)", {count(queued)}, language);
  return line;
}

std::optional<std::string> IndexingService::Snapshot::summaryIn(std::string_view language) const {
  return statusLine(stoppingCount, active.size(), queued.size(), isPaused, language);
}

// The open state lets the views answer before any runtime exists. The anchor is a shared cell
// holding a plain pointer to the service: locking it keeps the cell alive, not the service, so a
// lock proves something only on the UI executor, where the destructor also runs.
IndexingService::IndexingService(runtime::UiExecutor& ui, std::shared_ptr<IndexingManaging> manager)
    : ui_(ui),
      manager_(std::move(manager)),
      updates_(runtime::BufferingPolicy::unbounded()),
      queueState_(Machine::State::open()),
      anchor_(std::make_shared<IndexingService*>(this)) {}

// The deleter keeps a reference to the executor, so the executor has to outlive the last reference
// to the service.
std::shared_ptr<IndexingService> IndexingService::make(runtime::UiExecutor& ui,
                                                       std::shared_ptr<IndexingManaging> manager) {
  return std::shared_ptr<IndexingService>(new IndexingService(ui, std::move(manager)), [&ui](IndexingService* service) {
    if (ui.isCurrent()) {
      delete service;
    } else {
      // The job owns the service: run, it deletes it on the UI executor; dropped unrun by an
      // executor that ends, it deletes it then (no job of the executor runs any more), which
      // joins the service's threads while the executor can still take their last posts.
      ui.post([owned = std::shared_ptr<IndexingService>(service, [](IndexingService* s) { delete s; })]() mutable {
        // Deletes the service while the job runs, instead of whenever the executor gets round to
        // destroying the job object.
        owned.reset();
      });
    }
  });
}

// The anchor goes first, so a callback that runs during the teardown finds no service and returns
// without touching half-destroyed members.
IndexingService::~IndexingService() {
  anchor_.reset();
  // Cancels every worker task: their stream reads and sends return at once, and each worker
  // cancels its stream on the way out.
  if (runtime_) runtime_->teardown();
  // A run leaves this map only in endBuild, which runBuild skips once a stop is requested, so
  // builds cut off by the teardown can still be listed here.
  for (auto& [token, run] : lifetimes_) run->lifetime->cancel();
  // The runtime was built on a reference to the pool, so it has to be gone before the pool is.
  runtime_.reset();
  pool_.reset();
  updates_.finish();
}

// ---- events ---------------------------------------------------------------------------------

void IndexingService::ensureRuntime() {
  // Built on the first event of any kind. Even a shutdown of a service that never queued anything
  // comes through here, because the closed state that waitForClosed looks for is produced by the
  // queue.
  if (runtime_) return;
  pool_ = std::make_unique<runtime::TaskPool>(static_cast<std::size_t>(Machine::kMaxWorkers) + 2);
  Machine machine([anchor = std::weak_ptr<IndexingService*>(anchor_), ui = &ui_](
                      const IndexUnit& unit, const runtime::Uuid& worker, const Machine::Progress& progress,
                      std::stop_token stop) { return runBuild(anchor, *ui, unit, worker, progress, stop); });
  // The build step above captured the weak anchor and the executor, not `this`, so a pool thread
  // never holds a direct pointer to the service.
  runtime_ = std::make_unique<runtime::Runtime<Machine>>(ui_, *pool_, queueState_, std::move(machine));
  // The token is not kept: the observer stays until the runtime is torn down.
  runtime_->observe([anchor = std::weak_ptr<IndexingService*>(anchor_)](const Machine::State& state) {
    if (auto self = anchor.lock()) (*self)->onState(state);
  });
}

void IndexingService::send(Machine::Event event) {
  ensureRuntime();
  runtime_->send(std::move(event));
}

void IndexingService::enqueue(const dict::Uuid& id, IndexType type) { send(Machine::Enqueue{{id, type}}); }
void IndexingService::cancel(const dict::Uuid& id, IndexType type) { send(Machine::Cancel{{id, type}}); }
void IndexingService::setMaxWorkers(int n) { send(Machine::Limit{n}); }
void IndexingService::pause() { send(Machine::Pause{}); }
void IndexingService::resume() { send(Machine::Resume{}); }

void IndexingService::onState(const Machine::State& state) {
  // Stored before anything else, since the snapshot and the waiters below read the queue through
  // this copy.
  queueState_ = state;
  for (const auto& [token, worker] : queueState_.pool.workers) {
    if (!worker.isStopping()) continue;
    // A stopping worker may have no run yet; beginBuild then sees that it is stopping and starts
    // nothing.
    if (auto found = lifetimes_.find(token); found != lifetimes_.end()) found->second->lifetime->cancel();
  }
  publish();
  // Waiters are one-shot, and waitForWorkers and waitForClosed register again from inside their
  // own call. Moving the list out keeps that from changing the vector being walked, and makes the
  // new entry wait for the next state instead of this one.
  auto waiters = std::move(changes_);
  changes_.clear();
  for (auto& waiter : waiters) waiter();
  if (queueState_.isClosed()) {
    // Sending clears the flag, so the job already posted for this snapshot finds nothing left to
    // do.
    if (snapshotPosted_) sendSnapshot();  // the closed queue's last state goes before the end
    updates_.finish();
  }
}

void IndexingService::whenNextChanged(std::function<void()> waiter) { changes_.push_back(std::move(waiter)); }

// ---- views ----------------------------------------------------------------------------------

int IndexingService::maxWorkers() const { return queueState_.isClosed() ? 1 : queueState_.pool.limit; }
bool IndexingService::isPaused() const { return !queueState_.isClosed() && queueState_.pool.paused; }

std::map<dict::Uuid, IndexJob> IndexingService::jobs() const {
  std::map<dict::Uuid, IndexJob> jobs;
  for (const auto& [token, worker] : queueState_.pool.workers) {
    jobs[worker.unit.dictionaryID] = worker.isStopping() ? IndexJob::starting(worker.unit.type) : worker.job;
  }
  return jobs;
}

// Filtering the library's own list gives library order and leaves out a worker whose dictionary is
// no longer loaded.
std::vector<library::ManagedDictionary> IndexingService::active() const {
  const auto current = jobs();
  std::vector<library::ManagedDictionary> result;
  for (auto& dictionary : manager_->dictionaries()) {
    if (current.contains(dictionary.id())) result.push_back(std::move(dictionary));
  }
  return result;
}

std::vector<library::ManagedDictionary> IndexingService::queued() const {
  std::unordered_set<dict::Uuid> waiting;
  for (const auto& unit : queueState_.pool.pending) waiting.insert(unit.dictionaryID);
  // A dictionary with a worker counts as active only: with its body index being built and its
  // fuzzy index pending, it is in active() and not here.
  for (const auto& [token, worker] : queueState_.pool.workers) waiting.erase(worker.unit.dictionaryID);
  std::vector<library::ManagedDictionary> result;
  for (auto& dictionary : manager_->dictionaries()) {
    if (waiting.contains(dictionary.id())) result.push_back(std::move(dictionary));
  }
  return result;
}

std::optional<std::string> IndexingService::summary() const {
  // The stopping count is of workers, the other two are of dictionaries, so a dictionary waiting
  // with three index types adds one to the queued number.
  return statusLine(queueState_.pool.stoppingCount(), active().size(), queued().size(), isPaused());
}

IndexingService::FailureMarks IndexingService::failed() const { return queueState_.pool.failed; }

// The queue's failure mark decides, not the stored text: the text changes only when a build of the
// unit ends, so it can outlast a mark the queue has already cleared.
std::optional<std::string> IndexingService::failureReason(const dict::Uuid& id, library::IndexType type) const {
  const auto marks = queueState_.pool.failed.find(id);
  if (marks == queueState_.pool.failed.end() || !marks->second.contains(type)) return std::nullopt;
  const auto reasons = failureReasons_.find(id);
  if (reasons == failureReasons_.end()) return std::nullopt;
  const auto reason = reasons->second.find(type);
  if (reason == reasons->second.end()) return std::nullopt;
  return reason->second;
}

bool IndexingService::isIndexing(const dict::Uuid& id) const { return jobs().contains(id); }

std::optional<double> IndexingService::fraction(const dict::Uuid& id) const {
  const auto current = jobs();
  auto found = current.find(id);
  return found == current.end() ? std::nullopt : found->second.fraction;
}

bool IndexingService::isBuilding(const dict::Uuid& id, IndexType type) const {
  const auto current = jobs();
  auto found = current.find(id);
  return found != current.end() && found->second.label == library::rawValue(type);
}

bool IndexingService::isQueued(const dict::Uuid& id, IndexType type) const {
  return queueState_.pool.holds({id, type});
}

IndexingService::Snapshot IndexingService::makeSnapshot() const {
  Snapshot snapshot;
  snapshot.jobs = jobs();
  // One read of the library for both lists.
  std::unordered_set<dict::Uuid> waiting;
  for (const auto& unit : queueState_.pool.pending) waiting.insert(unit.dictionaryID);
  for (auto& dictionary : manager_->dictionaries()) {
    // Tested before the pending set, so a dictionary with both a worker and a waiting unit lands
    // in the active list alone, as in active() and queued().
    if (snapshot.jobs.contains(dictionary.id())) {
      snapshot.active.push_back(std::move(dictionary));
    } else if (waiting.contains(dictionary.id())) {
      snapshot.queued.push_back(std::move(dictionary));
    }
  }
  snapshot.isPaused = isPaused();
  snapshot.stoppingCount = queueState_.pool.stoppingCount();
  // Has to follow the lists, the pause flag and the stopping count, because summaryIn reads them
  // from the snapshot itself.
  snapshot.summary = snapshot.summaryIn({});
  snapshot.failed = queueState_.pool.failed;
  for (const auto& [id, types] : snapshot.failed) {
    for (const library::IndexType type : types) {
      if (auto reason = failureReason(id, type)) snapshot.failureReasons[id][type] = std::move(*reason);
    }
  }
  return snapshot;
}

// When coalesced, the snapshot is made as the posted job runs, not here, so it shows the latest
// state. If a hundred states arrive before that job runs, the first posts it and the other
// ninety-nine return at the flag.
void IndexingService::publish() {
  if (!coalesced_) {
    sendSnapshot();
    return;
  }
  if (snapshotPosted_) return;
  snapshotPosted_ = true;
  ui_.post([anchor = std::weak_ptr<IndexingService*>(anchor_)] {
    if (auto self = anchor.lock(); self && (*self)->snapshotPosted_) (*self)->sendSnapshot();
  });
}

void IndexingService::sendSnapshot() {
  snapshotPosted_ = false;
  updates_.send(makeSnapshot());
}

// ---- stop, refresh, shutdown ----------------------------------------------------------------

void IndexingService::stop(const dict::Uuid& id, IndexType type, std::function<void()> done) {
  const IndexUnit unit{id, type};
  send(Machine::Cancel{unit});
  // Waiting is by worker token, not by unit, so a worker started later for the same unit does not
  // hold up `done`.
  std::vector<runtime::Uuid> tokens;
  for (const auto& [token, worker] : queueState_.pool.workers) {
    if (worker.unit == unit) tokens.push_back(token);
  }
  waitForWorkers(std::move(tokens), std::move(done));
}

// Looks again after each state until none of the tokens has a worker. If the service is destroyed
// first, `done` is dropped without being called.
void IndexingService::waitForWorkers(std::vector<runtime::Uuid> tokens, std::function<void()> done) {
  const bool anyLeft = std::any_of(tokens.begin(), tokens.end(),
                                   [&](const runtime::Uuid& token) { return queueState_.pool.workers.contains(token); });
  if (!anyLeft) {
    if (done) done();
    return;
  }
  whenNextChanged([anchor = std::weak_ptr<IndexingService*>(anchor_), tokens = std::move(tokens),
                   done = std::move(done)]() mutable {
    if (auto self = anchor.lock()) (*self)->waitForWorkers(std::move(tokens), std::move(done));
  });
}

void IndexingService::refresh() {
  if (queueState_.isClosed()) return;
  std::unordered_set<dict::Uuid> present;
  for (const auto& dictionary : manager_->dictionaries()) present.insert(dictionary.id());
  // Collected first, because a cancel can lead to a new state replacing queueState_ while its
  // pending list is being walked.
  std::vector<IndexUnit> gone;
  for (const auto& unit : queueState_.pool.pending) {
    if (!present.contains(unit.dictionaryID)) gone.push_back(unit);
  }
  for (const auto& unit : gone) send(Machine::Cancel{unit});
  // Needed even when nothing was cancelled: the snapshot's lists come from the library, which may
  // have changed without any event in the queue.
  publish();
}

void IndexingService::cancel() {
  if (shutdownStarted_) return;
  shutdownStarted_ = true;
  send(Machine::Close{});
  waitForClosed();
}

void IndexingService::waitForClosed() {
  if (queueState_.isClosed()) {
    // Torn down from its own job, never from inside the runtime's drain.
    ui_.post([anchor = std::weak_ptr<IndexingService*>(anchor_)] {
      if (auto self = anchor.lock()) (*self)->finishShutdown();
    });
    return;
  }
  whenNextChanged([anchor = std::weak_ptr<IndexingService*>(anchor_)] {
    if (auto self = anchor.lock()) (*self)->waitForClosed();
  });
}

void IndexingService::finishShutdown() {
  if (runtime_) runtime_->teardown();
  updates_.finish();
  // Set before the waiters run, so one that calls awaitStopped again is answered at once and does
  // not add itself to a list nobody will walk.
  stopped_ = true;
  auto waiters = std::move(stoppedWaiters_);
  stoppedWaiters_.clear();
  for (auto& waiter : waiters) waiter();
}

void IndexingService::awaitStopped(std::function<void()> done) {
  cancel();
  if (stopped_) {
    if (done) done();
    return;
  }
  if (done) stoppedWaiters_.push_back(std::move(done));
}

// ---- the build step -------------------------------------------------------------------------

void IndexingService::report(IndexType type, Stage stage) {
  if (onDiagnostic) onDiagnostic(DictionaryOperationEvent::indexing(type, stage));
}

std::shared_ptr<IndexingService::BuildRun> IndexingService::beginBuild(const IndexUnit& unit,
                                                                       const runtime::Uuid& token) {
  auto worker = queueState_.pool.workers.find(token);
  // A null result means nothing was started: no start event goes out, and runBuild ends the worker
  // as cancelled.
  if (worker == queueState_.pool.workers.end() || worker->second.isStopping()) return nullptr;
  report(unit.type, Stage::started);
  auto run = std::make_shared<BuildRun>();
  lifetimes_[token] = run;
  run->lifetime->enter(run->task);
  try {
    switch (unit.type) {
      case IndexType::body:
        run->stream = std::make_shared<library::IndexBuildStream>(manager_->buildIndex(unit.dictionaryID));
        break;
      case IndexType::fuzzy:
        run->stream = std::make_shared<library::IndexBuildStream>(manager_->buildFuzzyIndex(unit.dictionaryID));
        break;
      case IndexType::fullText:
        run->stream = std::make_shared<library::IndexBuildStream>(manager_->buildFullTextIndex(unit.dictionaryID));
        break;
    }
  } catch (...) {
    // Kept instead of thrown, so that a build that could not start is ended by runBuild through
    // endBuild, like one that failed midway.
    run->startError = std::current_exception();
  }
  // The run (not only its stream) is kept by the handler, so a handler called late never
  // reaches a stream that is gone.
  run->lifetime->setCancellation(run->task, [run] {
    // Must come before the stream's cancel: the reader may wake at once on the pool thread, and
    // with the flag still unset it would take the end of the stream for success.
    run->cancelled = true;
    if (run->stream) run->stream->cancel();
  });
  return run;
}

// A failure replaces the unit's stored reason; a success or a cancellation removes it. The end
// event goes out only while the queue still has this worker.
void IndexingService::endBuild(const IndexUnit& unit, const runtime::Uuid& token, Outcome outcome,
                               const std::optional<std::string>& reason) {
  if (outcome == Outcome::failed) {
    failureReasons_[unit.dictionaryID][unit.type] = reason.value_or("unknown error");
    // The identifier stands in for the title when the dictionary has left the library during the
    // build.
    std::string title = unit.dictionaryID.toString();
    for (const auto& dictionary : manager_->dictionaries()) {
      if (dictionary.id() == unit.dictionaryID) title = dictionary.title();
    }
    l10n::indexingLog().error("[build] {} · {}: build failed: {}", l10n::logged(title), library::rawValue(unit.type),
                              l10n::logged(reason.value_or("unknown error")));
  } else if (auto found = failureReasons_.find(unit.dictionaryID); found != failureReasons_.end()) {
    found->second.erase(unit.type);
    if (found->second.empty()) failureReasons_.erase(found);
  }
  if (queueState_.pool.workers.contains(token)) {
    switch (outcome) {
      case Outcome::success:
        report(unit.type, Stage::completed);
        break;
      case Outcome::cancelled:
        report(unit.type, Stage::cancelled);
        break;
      case Outcome::failed:
        report(unit.type, Stage::failed);
        break;
    }
  }
  lifetimes_.erase(token);
}

IndexingService::Outcome IndexingService::runBuild(const std::weak_ptr<IndexingService*>& anchor,
                                                   runtime::UiExecutor& ui, const IndexUnit& unit,
                                                   const runtime::Uuid& token, const Machine::Progress& progress,
                                                   std::stop_token stop) {
  // Started on the UI executor; the slot is written there and read here after the hand-over.
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<BuildRun> run;
  };
  // Shared with the job below, which also copies its arguments, so the job does not depend on this
  // frame should the wait end early on a stop.
  auto slot = std::make_shared<Slot>();
  runtime::runAndWait(
      ui,
      [anchor, slot, unit, token, stop] {
        if (stop.stop_requested()) return;
        auto self = anchor.lock();
        if (!self) return;
        auto run = (*self)->beginBuild(unit, token);
        std::lock_guard lock(slot->mutex);
        slot->run = std::move(run);
      },
      stop);
  std::shared_ptr<BuildRun> run;
  {
    std::lock_guard lock(slot->mutex);
    run = slot->run;
  }
  // No run: a stop was requested, the service is gone, or the worker was already stopping.
  if (!run) return Outcome::cancelled;

  Outcome outcome = Outcome::success;
  std::optional<std::string> reason;
  if (run->startError) {
    outcome = Outcome::failed;
    reason = library::indexBuildFailureReason(run->startError);
  } else if (run->cancelled) {
    outcome = Outcome::cancelled;
  } else {
    try {
      while (auto value = run->stream->receive(stop)) progress(value->fraction());
      // A stream that ends without an error is not proof of success, since a cancelled one may end
      // the same way; both signs of a stop are checked.
      outcome = (run->cancelled || stop.stop_requested()) ? Outcome::cancelled : Outcome::success;
    } catch (const base::OperationCancelled&) {
      outcome = Outcome::cancelled;
    } catch (...) {
      outcome = Outcome::failed;
      reason = library::indexBuildFailureReason(std::current_exception());
    }
  }
  // The consumer is done: a build still running (the task was stopped) is told to stop.
  if (run->stream) run->stream->cancel();
  // This task leaves before the wait, so that the wait is not for the very task that is waiting.
  run->lifetime->leave(run->task);
  run->lifetime->wait();

  runtime::runAndWait(
      ui,
      [anchor, unit, token, outcome, reason, stop] {
        if (stop.stop_requested()) return;
        if (auto self = anchor.lock()) (*self)->endBuild(unit, token, outcome, reason);
      },
      stop);
  // Returned only after endBuild, so the failure reason is already stored when the queue learns of
  // the failure and a snapshot with the new mark is made.
  return outcome;
}

}  // namespace tarnwick::indexing
