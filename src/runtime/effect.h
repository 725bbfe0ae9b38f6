// Effects: values that describe work for a runtime to start or cancel, and Send, the handle
// through which a running effect reports events back.
//
// An Effect<Event> is one of
//   run         start one task running a body, optionally under an identifier; with
//               cancelInFlight, tasks already under that identifier are cancelled first;
//   merge       perform each child effect, in order (depth-first);
//   cancel      cancel every task registered under exactly one identifier;
//   cancelScope cancel every task whose identifier lies inside a scope (EffectID::belongsTo);
//   none        nothing.
// Effects do nothing by themselves; an EffectBag performs them. They are immutable values that
// are copied cheaply and shared freely between threads.
//
// A body is an ordinary blocking function that runs on the task pool:
//     void(const Send<Event>& send, std::stop_token stop)
// (a body taking only the Send is accepted too and can read send.stopToken()). It learns that
// it should stop only through the token; a body that ignores it runs to its end and its events
// are dropped. Calling send(event) blocks until the runtime has taken the event in (for a UI
// runtime: reduced it, published the state and started its effects), and returns at once when
// the task is cancelled or the runtime is gone.
//
// A body that can fail says how its failure reaches the machine: run(body, onError) turns an
// exception escaping the body into the event onError(std::exception_ptr), sent like any other.
// An exception that escapes a body without one is caught by the runtime, reported through the
// uncaught-job-error hook (job_errors.h) and ends the task without an event.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/effect_id.h"
#include "runtime/uuid.h"

namespace tarnwick::runtime {

template <class Event>
class Effect;
template <class Event>
class EffectBag;

template <class Event>
class Send {
 public:
  // Hands one event to the runtime; see the file comment for when this returns. Any thread.
  void operator()(Event event) const {
    if (stop_.stop_requested()) return;
    (*deliver_)(std::move(event), stop_);
  }

  std::stop_token stopToken() const { return stop_; }
  bool isCancelled() const { return stop_.stop_requested(); }

 private:
  using Deliver = std::function<void(Event, std::stop_token)>;
  template <class>
  friend class Effect;
  template <class>
  friend class EffectBag;

  Send(std::shared_ptr<const Deliver> deliver, std::stop_token stop)
      : deliver_(std::move(deliver)), stop_(std::move(stop)) {}

  std::shared_ptr<const Deliver> deliver_;
  std::stop_token stop_;
};

template <class Event>
class Effect {
 public:
  using Body = std::function<void(const Send<Event>&, std::stop_token)>;

  struct Run {
    std::optional<EffectID> id;
    bool cancelInFlight = false;
    std::shared_ptr<const Body> body;
  };
  struct Merge {
    std::vector<Effect> effects;
  };
  struct Cancel {
    EffectID id;
  };
  struct CancelScope {
    EffectID scope;
  };
  struct None {};
  using Operation = std::variant<Run, Merge, Cancel, CancelScope, None>;

  Effect() : operation_(None{}) {}
  explicit Effect(Operation operation) : operation_(std::move(operation)) {}

  const Operation& operation() const { return operation_; }

  static Effect none() { return Effect(); }

  template <class F>
  static Effect run(F body) {
    return Effect(Run{std::nullopt, false, std::make_shared<const Body>(toBody(std::move(body)))});
  }

  // A run whose failure is an event: when an exception escapes `body`, `onError` is called with
  // it inside the task and the event it returns is sent (and dropped, as every event, when the
  // task was cancelled). An exception escaping `onError` itself goes to the hook.
  template <class F, class OnError>
    requires std::is_invocable_r_v<Event, const OnError&, std::exception_ptr>
  static Effect run(F body, OnError onError) {
    auto caught = [body = toBody(std::move(body)), onError = std::move(onError)](const Send<Event>& send,
                                                                                  std::stop_token stop) {
      std::exception_ptr error;
      try {
        body(send, stop);
        return;
      } catch (...) {
        error = std::current_exception();
      }
      send(onError(std::move(error)));
    };
    return Effect(Run{std::nullopt, false, std::make_shared<const Body>(std::move(caught))});
  }

  static Effect merge(std::vector<Effect> effects) { return Effect(Merge{std::move(effects)}); }
  template <class... Effects>
    requires(std::same_as<std::decay_t<Effects>, Effect> && ...)
  static Effect merge(Effects&&... effects) {
    return merge(std::vector<Effect>{std::forward<Effects>(effects)...});
  }

  template <class T>
  static Effect cancel(T&& id) {
    return Effect(Cancel{toID(std::forward<T>(id))});
  }
  static Effect cancelScope(EffectID scope) { return Effect(CancelScope{std::move(scope)}); }

  // A run whose body sends `event` once. The event reaches the machine only after the drain
  // that returned this effect, and the code that started it, have finished.
  static Effect send(Event event) {
    return run([event = std::move(event)](const Send<Event>& send, std::stop_token) { send(event); });
  }

  // Gives every run (through nested merges) the identifier `id` and the flag; an identifier a
  // run had before is replaced. cancel, cancelScope and none are returned unchanged.
  template <class T>
  Effect cancellable(T&& id, bool cancelInFlight) const {
    return withRunIds(toID(std::forward<T>(id)), cancelInFlight);
  }

  // The same effect for another event type: each event a run reports goes through `transform`
  // (inside the effect's task, when it is reported). Identifiers are kept.
  template <class F>
  auto map(F transform) const -> Effect<std::decay_t<std::invoke_result_t<F&, const Event&>>> {
    using Other = std::decay_t<std::invoke_result_t<F&, const Event&>>;
    return mapWith<Other>(std::make_shared<const std::function<Other(const Event&)>>(std::move(transform)));
  }

  // Fences the effect inside `scope`: every run's identifier becomes ScopedEffectID(scope, id),
  // with a fresh random Uuid standing in for a missing id, so cancelScope(scope) reaches every
  // run; cancel(id) becomes cancel of the scoped id. cancelScope and none are unchanged.
  // Machine composition (pullback) is its user.
  Effect scoped(const EffectID& scope) const {
    return std::visit(
        [&](const auto& op) -> Effect {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, Run>) {
            EffectID inner = op.id ? *op.id : EffectID(Uuid::random());
            return Effect(Run{EffectID(ScopedEffectID{scope, std::move(inner)}), op.cancelInFlight, op.body});
          } else if constexpr (std::is_same_v<Op, Merge>) {
            std::vector<Effect> children;
            children.reserve(op.effects.size());
            for (const auto& child : op.effects) children.push_back(child.scoped(scope));
            return Effect(Merge{std::move(children)});
          } else if constexpr (std::is_same_v<Op, Cancel>) {
            return Effect(Cancel{EffectID(ScopedEffectID{scope, op.id})});
          } else {
            return *this;
          }
        },
        operation_);
  }

 private:
  template <class>
  friend class Effect;

  template <class F>
  static Body toBody(F body) {
    if constexpr (std::is_invocable_v<F&, const Send<Event>&, std::stop_token>) {
      return Body(std::move(body));
    } else {
      static_assert(std::is_invocable_v<F&, const Send<Event>&>, "an effect body takes a Send (and a stop_token)");
      return Body([body = std::move(body)](const Send<Event>& send, std::stop_token) { body(send); });
    }
  }

  template <class T>
  static EffectID toID(T&& id) {
    if constexpr (std::is_same_v<std::decay_t<T>, EffectID>) {
      return std::forward<T>(id);
    } else {
      return EffectID(std::forward<T>(id));
    }
  }

  Effect withRunIds(const EffectID& id, bool cancelInFlight) const {
    if (const auto* run = std::get_if<Run>(&operation_)) return Effect(Run{id, cancelInFlight, run->body});
    if (const auto* merge = std::get_if<Merge>(&operation_)) {
      std::vector<Effect> children;
      children.reserve(merge->effects.size());
      for (const auto& child : merge->effects) children.push_back(child.withRunIds(id, cancelInFlight));
      return Effect(Merge{std::move(children)});
    }
    return *this;
  }

  template <class Other>
  Effect<Other> mapWith(const std::shared_ptr<const std::function<Other(const Event&)>>& transform) const {
    using Result = Effect<Other>;
    return std::visit(
        [&](const auto& op) -> Result {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, Run>) {
            auto body = op.body;
            auto mapped = [body, transform](const Send<Other>& outer, std::stop_token stop) {
              auto deliver = std::make_shared<const typename Send<Event>::Deliver>(
                  [outer, transform](Event event, std::stop_token) { outer((*transform)(event)); });
              (*body)(Send<Event>(std::move(deliver), stop), stop);
            };
            return Result(typename Result::Run{
                op.id, op.cancelInFlight, std::make_shared<const typename Result::Body>(std::move(mapped))});
          } else if constexpr (std::is_same_v<Op, Merge>) {
            std::vector<Result> children;
            children.reserve(op.effects.size());
            for (const auto& child : op.effects) children.push_back(child.template mapWith<Other>(transform));
            return Result(typename Result::Merge{std::move(children)});
          } else if constexpr (std::is_same_v<Op, Cancel>) {
            return Result(typename Result::Cancel{op.id});
          } else if constexpr (std::is_same_v<Op, CancelScope>) {
            return Result(typename Result::CancelScope{op.scope});
          } else {
            return Result();
          }
        },
        operation_);
  }

  Operation operation_;
};

}  // namespace tarnwick::runtime
