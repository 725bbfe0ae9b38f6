// IndexMutationMachine: keeps the index mutations of the coordinator in order per unit
// (dictionary and index type). For each unit only the newest request counts: a new request
// replaces the one in force and cancels the effect task still running for it, and a request can
// be withdrawn. The machine changes no file; its owner supplies `perform`, which carries a
// request out, and reads the state to learn whether a request is still the one in force.
//
// Effects: a submitted request runs as a pool task registered under its unit (cancel in flight
// on). The task does nothing when it is already cancelled; otherwise it calls `perform` and
// sends `completed` when perform reports that it is done. `perform` is handed a completion
// callback, so the owner may finish on another thread (the coordinator finishes on the UI
// executor, after the write gate); the task waits for it, and stops waiting — without sending
// anything — once it is cancelled, since a cancelled task's events are dropped anyway.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>

#include "dict/uuid.h"
#include "indexing/indexing_managing.h"
#include "runtime/effect.h"

namespace tarnwick::indexing {

class IndexMutationMachine {
 public:
  struct Remove {
    bool deleteShared;
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  struct Adopt {
    friend bool operator==(const Adopt&, const Adopt&) = default;
  };
  struct RemoveDictionary {
    friend bool operator==(const RemoveDictionary&, const RemoveDictionary&) = default;
  };
  using Kind = std::variant<Remove, Adopt, RemoveDictionary>;

  struct Request {
    IndexUnit unit;
    dict::Uuid id;
    Kind kind;
    friend bool operator==(const Request&, const Request&) = default;
  };

  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  using Requests = std::unordered_map<IndexUnit, Request>;
  // open: the request in force per unit; closed for good.
  using State = std::variant<Requests, Closed>;

  struct Submit {
    Request request;
    friend bool operator==(const Submit&, const Submit&) = default;
  };
  struct Invalidate {
    IndexUnit unit;
    friend bool operator==(const Invalidate&, const Invalidate&) = default;
  };
  struct Completed {
    Request request;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Event = std::variant<Submit, Invalidate, Completed, Close>;

  // Carries one request out; calls `done` once, from any thread, when it is over. Called on a
  // pool thread (the coordinator hops to the UI executor itself).
  using Perform = std::function<void(const Request& request, std::function<void()> done)>;

  IndexMutationMachine() = default;
  explicit IndexMutationMachine(Perform perform) : perform_(std::make_shared<const Perform>(std::move(perform))) {}

  static State initialState() { return Requests{}; }

  runtime::Effect<Event> reduce(State& state, const Event& event) const;

  // The request in force for `unit`; null when closed or none.
  static const Request* inForce(const State& state, const IndexUnit& unit);
  static bool isClosed(const State& state) { return std::holds_alternative<Closed>(state); }

 private:
  runtime::Effect<Event> requestEffect(const Request& request) const;

  std::shared_ptr<const Perform> perform_;
};

}  // namespace tarnwick::indexing
