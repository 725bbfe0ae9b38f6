// ReaderWorkMachine: serialises the reader's long-running library work (adding chosen files,
// loading one file, the session's start-up, reloading the files picked in advance). Requests run
// one at a time in enqueue order, each as one cancellable effect; its outcome (an optional error
// message) comes back as `completed` and starts the next request. The machine knows nothing of
// dictionaries: its owner (the session's look-up view model) supplies `perform`.
//
//   state                    enqueue(r)              completed(id, e)                        close
//   idle                     start(r, [])            —                                       closed, cancel work
//   running(c, [])           running(c, [r])         id = c.id: finished(c, e); else —       closed, cancel work
//   running(c, q ≠ [])       running(c, q + [r])     id = c.id: start(q[0], q[1…]); else —   closed, cancel work
//   finished(c, e0)          start(r, [])            —                                       closed, cancel work
//   closed                   —                       —                                       —
//
// start(r, q) sets running(r, q) and returns r's perform effect, registered under the `work`
// identifier without cancelling anything in flight: a pool task that ends silently if cancelled,
// calls perform(r.kind, stop), ends silently if cancelled meanwhile, and sends completed(r.id,
// outcome). An outcome is kept only when nothing waits (finished); with requests waiting the next
// starts in the same step and the outcome is the performer's to report. Requests are never merged
// or reordered; close discards the waiting ones and cancels the running one, whose completion
// never arrives.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "runtime/effect.h"
#include "runtime/uuid.h"

namespace tarnwick::reader {

struct ReaderWorkMachine {
  struct Request {
    struct Add {  // files the user chose to add to the library
      std::vector<std::filesystem::path> files;
      friend bool operator==(const Add&, const Add&) = default;
    };
    struct Load {  // one file to load
      std::filesystem::path file;
      friend bool operator==(const Load&, const Load&) = default;
    };
    struct Startup {
      friend bool operator==(const Startup&, const Startup&) = default;
    };
    struct Reload {  // load again every file picked in advance
      friend bool operator==(const Reload&, const Reload&) = default;
    };
    using Kind = std::variant<Add, Load, Startup, Reload>;

    runtime::Uuid id;  // fresh for every request
    Kind kind;
    friend bool operator==(const Request&, const Request&) = default;
  };

  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Running {
    Request current;
    std::vector<Request> queued;  // oldest first
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct Finished {
    Request last;
    std::optional<std::string> error;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  using State = std::variant<Idle, Running, Finished, Closed>;

  struct Enqueue {
    Request request;
    friend bool operator==(const Enqueue&, const Enqueue&) = default;
  };
  struct Completed {
    runtime::Uuid id;
    std::optional<std::string> error;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Event = std::variant<Enqueue, Completed, Close>;

  // The identifier of every perform effect.
  enum class EffectKey { work };

  // Performs one request and returns its error message (none: success). Call from the pool;
  // `stop` is requested when the machine closes. Null: every request succeeds at once.
  std::function<std::optional<std::string>(const Request::Kind&, std::stop_token)> perform;

  runtime::Effect<Event> reduce(State& state, const Event& event) const;
  runtime::Effect<Event> start(Request request, std::vector<Request> queued, State& state) const;
};

}  // namespace tarnwick::reader
