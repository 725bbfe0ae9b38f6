// The candidate scan machine: one add-dictionaries review, from the pick to the close.
//
//   any        start(id, …)            → scanning(id)   validation runs, cancellable under one
//                                                         identifier (a new start cancels it)
//   scanning(id) completed(id, result)  → reviewing(id, result)
//   other      completed                 unchanged (a late result of an older run)
//   reviewing  edit(items)              → reviewing (same id, list replaced)
//   other      edit                      unchanged
//   any        close                    → closed         the validation is cancelled
//
// The validation runs as the effect's body on the task pool (blocking, with the effect's stop
// token); its result returns as `completed`. Candidate lists are shared immutable lists, so a
// state copy costs nothing.
//
// CandidateScanModel owns the machine's runtime on the UI executor and publishes its state;
// the library pane holds one for its life. Destroying it tears the runtime down, which cancels
// a validation in flight.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/observable.h"
#include "runtime/runtime.h"
#include "scan/candidate_validation.h"

namespace tarnwick::scan {

using Candidates = std::shared_ptr<const std::vector<ValidationItem>>;

struct CandidateScanMachine {
  struct Scanning {
    runtime::Uuid id;
    friend bool operator==(const Scanning&, const Scanning&) = default;
  };
  struct Reviewing {
    runtime::Uuid id;
    Candidates items;
    bool capped = false;  // more candidates were there than the cap allows
    friend bool operator==(const Reviewing& a, const Reviewing& b) {
      return a.id == b.id && a.capped == b.capped && (a.items == b.items || (a.items && b.items && *a.items == *b.items));
    }
  };
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  using State = std::variant<Scanning, Reviewing, Closed>;

  struct Start {
    runtime::Uuid id;
    std::vector<std::filesystem::path> picked;
    std::vector<Existing> existing;
    bool deep = false;
    std::string locale = "en";
    friend bool operator==(const Start&, const Start&) = default;
  };
  struct Completed {
    runtime::Uuid id;
    Candidates items;
    bool capped = false;
    friend bool operator==(const Completed& a, const Completed& b) {
      return a.id == b.id && a.capped == b.capped && a.items == b.items;
    }
  };
  struct Edit {
    Candidates items;
    friend bool operator==(const Edit& a, const Edit& b) { return a.items == b.items; }
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Event = std::variant<Start, Completed, Edit, Close>;

  // The validation the effect runs; replaceable for tests (default: buildCandidates).
  using Validator = std::function<ValidationResult(const Start&, std::stop_token)>;
  Validator validator;

  runtime::Effect<Event> reduce(State& state, const Event& event) const;
};

class CandidateScanModel {
 public:
  using State = CandidateScanMachine::State;

  CandidateScanModel(runtime::UiExecutor& ui, runtime::TaskPool& pool, CandidateScanMachine::Validator validator = {});
  ~CandidateScanModel();
  CandidateScanModel(const CandidateScanModel&) = delete;
  CandidateScanModel& operator=(const CandidateScanModel&) = delete;

  runtime::Observable<State>& state() { return state_; }
  const State& current() const;

  // A fresh run over the picked locations; a run in flight or a review is replaced.
  void start(std::vector<std::filesystem::path> picked, std::vector<Existing> existing, bool deep,
             std::string locale = "en");
  // The whole edited list (ignored outside a review).
  void edit(std::vector<ValidationItem> items);
  void close();

  // The candidates under review (empty in any other state).
  std::vector<ValidationItem> candidates() const;
  bool isClosed() const { return std::holds_alternative<CandidateScanMachine::Closed>(current()); }
  bool isScanning() const { return std::holds_alternative<CandidateScanMachine::Scanning>(current()); }

 private:
  runtime::Observable<State> state_{State{CandidateScanMachine::Closed{}}};
  std::unique_ptr<runtime::Runtime<CandidateScanMachine>> runtime_;
};

// Select All (true) and Select None (false) as one edit of the whole list: Select All ticks
// every tickable candidate that is no duplicate; Select None unticks every tickable one.
// Registered and unsupported candidates are never touched.
std::vector<ValidationItem> withAllSelected(std::vector<ValidationItem> items, bool value);

// The review's counts.
struct CandidateCounts {
  int selectable = 0;  // a format, not registered
  int selected = 0;    // ticked, a format, not registered
  int duplicates = 0;
  int already = 0;
};
CandidateCounts countCandidates(const std::vector<ValidationItem>& items);

// The locations Add hands to the library, in review order.
std::vector<std::filesystem::path> locationsToAdd(const std::vector<ValidationItem>& items);

}  // namespace tarnwick::scan
