/*
 * Keeps the build queue: events change the pool, and those that may let a build start answer with
 * Pump, which fills the free worker slots. Each worker runs the build step in its own effect and
 * reports back under its identifier with ProgressMade and Finished. Cancel, pause and close only
 * mark workers as stopping; a worker leaves the pool when its Finished arrives, so until then it
 * keeps its slot and its dictionary stays busy.
 */
#include "indexing/index_queue_machine.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace tarnwick::indexing {

using library::IndexType;
using Effect = runtime::Effect<IndexQueueMachine::Event>;

IndexJob IndexJob::starting(IndexType type) { return {std::nullopt, std::string(library::rawValue(type))}; }

IndexQueueMachine::Worker IndexQueueMachine::Worker::running(const Unit& unit) {
  return {Phase::running, unit, IndexJob::starting(unit.type)};
}

IndexQueueMachine::Worker IndexQueueMachine::Worker::stopping(const Unit& unit) {
  return {Phase::stopping, unit, IndexJob::starting(unit.type)};
}

bool IndexQueueMachine::Pool::holds(const Unit& unit) const {
  return std::find(pending.begin(), pending.end(), unit) != pending.end();
}

std::size_t IndexQueueMachine::Pool::stoppingCount() const {
  return static_cast<std::size_t>(
      std::count_if(workers.begin(), workers.end(), [](const auto& entry) { return entry.second.isStopping(); }));
}

IndexQueueMachine::IndexQueueMachine(Build build) : build_(std::make_shared<const Build>(std::move(build))) {}

// 0 becomes 1 and 5 becomes 3.
int IndexQueueMachine::clampLimit(int n) noexcept { return std::clamp(n, kMinWorkers, kMaxWorkers); }

namespace {

void removeAll(std::vector<IndexUnit>& units, const IndexUnit& unit) {
  units.erase(std::remove(units.begin(), units.end(), unit), units.end());
}

void clearMark(IndexQueueMachine::Pool& pool, const IndexUnit& unit) {
  // Looks the dictionary up with find, so clearing a mark that was never set adds no empty set.
  if (auto found = pool.failed.find(unit.dictionaryID); found != pool.failed.end()) found->second.erase(unit.type);
}

void stopAllWorkers(IndexQueueMachine::Pool& pool) {
  // Only the value is replaced. The identifier stays in the map, so the worker's Finished still
  // finds it.
  for (auto& [id, worker] : pool.workers) worker = IndexQueueMachine::Worker::stopping(worker.unit);
}

}  // namespace

Effect IndexQueueMachine::reduce(State& state, const Event& event) const {
  if (state.phase == State::Phase::closed) return Effect::none();

  if (state.phase == State::Phase::closing) {
    // Only the end of a stopping worker counts now; the last one closes the queue.
    const auto* finished = std::get_if<Finished>(&event);
    // erase gives 0 for an unknown worker, so a repeated Finished changes nothing.
    if (!finished || state.pool.workers.erase(finished->worker) == 0) return Effect::none();
    if (state.pool.workers.empty()) state = State::closed();
    return Effect::none();
  }

  Pool& pool = state.pool;
  return std::visit(
      [&](const auto& e) -> Effect {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Enqueue>) {
          // A running unit is still pending, so asking for it again has no effect. After a cancel
          // it is no longer pending and can be queued anew while its old worker is stopping.
          if (pool.holds(e.unit)) return Effect::none();
          pool.pending.push_back(e.unit);
          clearMark(pool, e.unit);
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, Cancel>) {
          removeAll(pool.pending, e.unit);
          for (auto& [id, worker] : pool.workers) {
            if (worker.unit == e.unit) worker = Worker::stopping(e.unit);
          }
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, Limit>) {
          // Lowering the limit stops no worker. With three running and a limit of 1, the next
          // build starts only when all three have ended.
          pool.limit = clampLimit(e.workers);
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, ProgressMade>) {
          auto found = pool.workers.find(e.worker);
          // Late progress from a worker that is gone or stopping is dropped.
          if (found == pool.workers.end() || found->second.isStopping()) return Effect::none();
          found->second.job = IndexJob{e.fraction, std::string(library::rawValue(found->second.unit.type))};
          return Effect::none();
        } else if constexpr (std::is_same_v<E, Finished>) {
          auto found = pool.workers.find(e.worker);
          if (found == pool.workers.end()) return Effect::none();
          // Copied, since erasing the entry ends the life of what `found` refers to.
          const Worker worker = found->second;
          pool.workers.erase(found);
          // The outcome of a stopping worker is ignored. Its unit may have been queued again since
          // the cancel, and the old build's success must not remove that new request.
          if (!worker.isStopping()) {
            switch (e.outcome) {
              case Outcome::cancelled:
                break;  // still pending: it runs again when a slot is free
              case Outcome::success:
                removeAll(pool.pending, worker.unit);
                clearMark(pool, worker.unit);
                break;
              case Outcome::failed:
                removeAll(pool.pending, worker.unit);
                // The unit has left `pending`, so it is not tried again until it is enqueued,
                // which also clears this mark.
                pool.failed[worker.unit.dictionaryID].insert(worker.unit.type);
                break;
            }
          }
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, Pause>) {
          pool.paused = true;
          stopAllWorkers(pool);
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, Resume>) {
          pool.paused = false;
          return Effect::send(Pump{});
        } else if constexpr (std::is_same_v<E, Pump>) {
          return pump(pool);
        } else {
          static_assert(std::is_same_v<E, Close>);
          pool.pending.clear();
          stopAllWorkers(pool);
          // `pool` lies inside `state`; its contents are moved into a new State first, and only
          // then is `state` replaced.
          state = pool.workers.empty() ? State::closed() : State::closing(std::move(pool));
          return Effect::none();
        }
      },
      event);
}

Effect IndexQueueMachine::pump(Pool& pool) const {
  std::vector<Effect> started;
  // Stopping workers count towards the limit too. With limit 2 and fuzzy A, body A, fuzzy B
  // pending, the first round picks body A; the busy set, rebuilt each round, then rules out fuzzy
  // A, and fuzzy B starts.
  while (!pool.paused && pool.workers.size() < static_cast<std::size_t>(pool.limit)) {
    std::unordered_set<dict::Uuid> busy;
    for (const auto& [id, worker] : pool.workers) busy.insert(worker.unit.dictionaryID);
    const Unit* next = nullptr;
    for (IndexType type : library::kAllIndexTypes) {
      auto found = std::find_if(pool.pending.begin(), pool.pending.end(), [&](const Unit& unit) {
        return unit.type == type && !busy.contains(unit.dictionaryID);
      });
      if (found != pool.pending.end()) {
        // The pointer stays valid because this loop does not change `pending`.
        next = &*found;
        break;
      }
    }
    if (!next) break;
    const runtime::Uuid worker = runtime::Uuid::random();
    pool.workers.emplace(worker, Worker::running(*next));
    started.push_back(workerEffect(worker, *next));
  }
  if (started.empty()) return Effect::none();
  if (started.size() == 1) return std::move(started.front());
  return Effect::merge(std::move(started));
}

Effect IndexQueueMachine::workerEffect(const runtime::Uuid& worker, const Unit& unit) const {
  return Effect::run([build = build_, worker, unit](const runtime::Send<Event>& send, std::stop_token stop) {
           // Refers to the task's own `send` and `worker`, so the build step must not use the
           // callback after it has returned.
           const Progress progress = [&send, &worker](std::optional<double> fraction) {
             send(ProgressMade{worker, fraction});
           };
           const Outcome outcome = (*build)(unit, worker, progress, stop);
           // Sent for every outcome, cancelled included, because the slot is freed by this event
           // alone.
           send(Finished{worker, outcome});
         })
      .cancellable(worker, false);
}

}  // namespace tarnwick::indexing
