// IndexQueueMachine: decides which index builds run and when.
//
// A pure state machine for the state-machine runtime (runtime/runtime.h). Its pool holds the
// units that wait or run, the workers that build, the failure marks, the pause switch and the
// worker limit. It starts builds by type priority (body, then fuzzy, then full text; arrival
// order within a type), never more than the limit and never two for one dictionary, marks
// workers stopping on cancel, pause and close, and winds down when closed. It builds nothing
// itself: each worker's effect calls the owner's `build` step, which the indexing service
// supplies; the owner also stops the builds of workers it sees stopping in the state.
//
// A unit stays in `pending` while its worker runs; it leaves only when cancelled, when its build
// ends with success or failure, or when the queue closes. So `pending` holds every unit that is
// queued or running, and `workers` tells which of them run. A build that ends cancelled while
// its worker was still running leaves its unit queued, and a stopped worker's unit that is
// still pending (after a pause) runs again later.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "dict/uuid.h"
#include "indexing/indexing_managing.h"
#include "indexes/index_storage.h"
#include "runtime/effect.h"
#include "runtime/uuid.h"

namespace tarnwick::indexing {

// The progress of one worker's build as the queue and the interface show it: the fraction in
// 0…1 (absent while unknown) and the raw value of the type being built ("Body", "Fuzzy",
// "Full text", untranslated).
struct IndexJob {
  std::optional<double> fraction;
  std::optional<std::string> label;

  // The job of a worker that has just started, or that is stopping: no fraction.
  static IndexJob starting(library::IndexType type);
  friend bool operator==(const IndexJob&, const IndexJob&) = default;
};

class IndexQueueMachine {
 public:
  using Unit = IndexUnit;
  enum class Outcome { success, cancelled, failed };

  // The least and the most workers the queue runs at once.
  static constexpr int kMinWorkers = 1;
  static constexpr int kMaxWorkers = 3;

  // Reports one progress value of a build; blocks until the queue has taken it in.
  using Progress = std::function<void(std::optional<double> fraction)>;
  // The owner's build step, called from the worker's effect task on the pool (a blocking call):
  // the unit, the worker's identifier, a progress callback and the task's stop token. It must
  // return an outcome for every call, `cancelled` when the build was stopped or the owner is
  // gone.
  using Build = std::function<Outcome(const Unit& unit, const runtime::Uuid& worker, const Progress& progress,
                                      std::stop_token stop)>;

  struct Worker {
    enum class Phase { running, stopping };
    Phase phase = Phase::running;
    Unit unit;
    IndexJob job;  // a stopping worker keeps the starting job of its type

    static Worker running(const Unit& unit);
    static Worker stopping(const Unit& unit);
    bool isStopping() const noexcept { return phase == Phase::stopping; }
    friend bool operator==(const Worker&, const Worker&) = default;
  };

  struct Pool {
    std::vector<Unit> pending;
    std::map<runtime::Uuid, Worker> workers;
    // Per dictionary the types whose last build failed; a set emptied by removals stays.
    std::map<dict::Uuid, std::set<library::IndexType>> failed;
    bool paused = false;
    int limit = kMinWorkers;  // running and stopping workers together; always 1…3

    bool holds(const Unit& unit) const;
    std::size_t stoppingCount() const;
    friend bool operator==(const Pool&, const Pool&) = default;
  };

  struct State {
    enum class Phase { open, closing, closed };
    Phase phase = Phase::open;
    Pool pool;  // empty when closed

    static State open() { return {Phase::open, Pool()}; }
    static State open(Pool pool) { return {Phase::open, std::move(pool)}; }
    static State closing(Pool pool) { return {Phase::closing, std::move(pool)}; }
    static State closed() { return {Phase::closed, Pool()}; }
    bool isOpen() const noexcept { return phase == Phase::open; }
    bool isClosed() const noexcept { return phase == Phase::closed; }
    friend bool operator==(const State&, const State&) = default;
  };

  struct Enqueue {
    Unit unit;
    friend bool operator==(const Enqueue&, const Enqueue&) = default;
  };
  struct Cancel {
    Unit unit;
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct Limit {
    int workers = kMinWorkers;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  struct ProgressMade {
    runtime::Uuid worker;
    std::optional<double> fraction;
    friend bool operator==(const ProgressMade&, const ProgressMade&) = default;
  };
  struct Finished {
    runtime::Uuid worker;
    Outcome outcome = Outcome::success;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Pause {
    friend bool operator==(const Pause&, const Pause&) = default;
  };
  struct Resume {
    friend bool operator==(const Resume&, const Resume&) = default;
  };
  struct Pump {
    friend bool operator==(const Pump&, const Pump&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Event = std::variant<Enqueue, Cancel, Limit, ProgressMade, Finished, Pause, Resume, Pump, Close>;

  explicit IndexQueueMachine(Build build);

  runtime::Effect<Event> reduce(State& state, const Event& event) const;

  // n kept within kMinWorkers…kMaxWorkers.
  static int clampLimit(int n) noexcept;

 private:
  runtime::Effect<Event> pump(Pool& pool) const;
  runtime::Effect<Event> workerEffect(const runtime::Uuid& worker, const Unit& unit) const;

  std::shared_ptr<const Build> build_;
};

}  // namespace tarnwick::indexing
