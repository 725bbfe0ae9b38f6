// Runtime<M>: runs one state machine on the UI executor.
//
// It owns the machine's current state, queues incoming events in a mailbox and reduces them in
// arrival order, publishes every changed state to its observers and hands every returned effect
// to its EffectBag, whose tasks run on the task pool at the runtime's priority. Events reported
// by effects come back through the same mailbox, on the UI executor.
//
// send() drains synchronously: when it returns, the event and everything it led to
// synchronously have been reduced. An event sent from an observer during a drain is reduced by
// the same drain, after the current event's effect was started. For each event the order is:
// reduce, assign the state, notify the observers (if the state changed), start the effect.
// A reducer or observer that throws ends the drain: the exception leaves send() (or, for an
// event an effect reported, goes to the executor, which reports it), the events still queued in
// that drain are discarded and the runtime takes later events as usual.
//
// States are values, and every event copies the whole state (the reducer works on the copy)
// and compares it with the previous one to decide whether to publish; observers and streams
// receive further copies. So a large payload — a result list, an article, an index — lives in
// the state as std::shared_ptr<const T>: copying the state then copies a pointer, and the
// default == of shared_ptr compares by identity, in constant time. A reducer that changes such
// a payload builds a new T and stores a new pointer (a replaced payload counts as a change,
// even when equal); it never changes the T behind a pointer that a published state holds.
//
// Teardown (teardown() or destruction) stops the runtime for good: running tasks are cancelled
// (their Send calls return at once and their events are dropped), queued events and observers
// are forgotten, open state streams are finished, and later sends are reported through
// RuntimeDiagnostics. An exception escaping an effect body is reported through the
// uncaught-job-error hook (job_errors.h) and its task retires as if it had returned.
//
// The actor runtime (actor_runtime.h) is this same runtime on an executor of its own, behind a
// thread-safe inbox.
//
// Threading: every member is called on the UI executor's thread (in tests, the thread driving
// the ManualExecutor); observers and settled's callback are called there.
// REQUIRES: the executor and the pool outlive every task the runtime started (in practice: the
// pool is destroyed before the executor, and the runtime before either). The runtime is not
// destroyed from inside its own observers or callbacks.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/channel.h"
#include "runtime/delivery.h"
#include "runtime/effect.h"
#include "runtime/effect_bag.h"
#include "runtime/runtime_diagnostics.h"
#include "runtime/state_machine.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "runtime/uuid.h"

namespace tarnwick::runtime {

template <StateMachine M>
class ActorRuntime;

template <StateMachine M>
class Runtime {
 public:
  using State = typename M::State;
  using Event = typename M::Event;
  using Observer = std::function<void(const State&)>;

  // The pause between two checks of settled().
  static constexpr std::chrono::milliseconds kSettlePause{2};

  Runtime(UiExecutor& ui, TaskPool& pool, State initial, M machine = M{},
          TaskPriority priority = TaskPriority::userInitiated)
      : Runtime(std::shared_ptr<UiExecutor>(&ui, [](UiExecutor*) {}), pool, std::move(initial), std::move(machine),
                priority, Role{"Runtime", nullptr}) {}

  // Tears the runtime down (see the file comment).
  ~Runtime() {
    teardown();
    anchor_.reset();
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const State& state() const { return state_; }

  void send(Event event) {
    if (torndown_) {
      reportDrop(event);
      return;
    }
    mailbox_.push_back(std::move(event));
    if (!isDraining_) drain();
  }

  // Registers `observer`, calls it once at once with the current state and returns its token.
  Uuid observe(Observer observer) {
    Uuid token = Uuid::random();
    observeAs(token, std::move(observer));
    return token;
  }

  // A token that is not registered does nothing.
  void stopObserving(const Uuid& token) {
    observers_.erase(token);
    streams_.erase(token);
  }

  // Repeated calls change nothing.
  void teardown() {
    torndown_ = true;
    std::vector<Event>().swap(mailbox_);
    bag_.cancelAll();
    observers_.clear();
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [token, finish] : streams) finish();
  }

  bool isTornDown() const { return torndown_; }

  // Calls `done(true)` once no effect task is registered, or `done(false)` once `within` has
  // passed on the executor's steady clock. Checks every kSettlePause; answers at once when
  // nothing is registered, and false at once for a zero interval with tasks registered.
  void settled(std::chrono::steady_clock::duration within, std::function<void(bool)> done) {
    settledWhen(within, std::make_shared<std::function<void(bool)>>(std::move(done)), nullptr);
  }

  std::size_t runningEffectCount() const { return bag_.count(); }

  // A stream of states: the current state first, then every published change. Cancelling the
  // channel (the consumer ends) stops the observation; teardown finishes the stream.
  Channel<State> stream(BufferingPolicy policy) {
    Channel<State> channel(policy);
    attachStream(channel, Uuid::random());
    return channel;
  }

 private:
  friend class ActorRuntime<M>;

  // Who the runtime is in reports: "Runtime" or "ActorRuntime", and where drop reports go (null:
  // handled at once on the calling thread, which is the UI thread).
  struct Role {
    std::string_view kind;
    UiExecutor* dropReports;
  };
  // Extra condition for settled, checked on the executor; null: none.
  using IdleCondition = std::function<bool()>;

  // The executor is shared with the tasks and the stream callbacks, which post back to it.
  Runtime(std::shared_ptr<UiExecutor> executor, TaskPool& pool, State initial, M machine, TaskPriority priority,
          Role role)
      : executor_(std::move(executor)),
        pool_(pool),
        priority_(priority),
        role_(role),
        state_(std::move(initial)),
        machine_(std::move(machine)),
        bag_(std::string(role.kind) + "<" + unqualifiedTypeName(typeid(M)) + ">"),
        anchor_(std::make_shared<Runtime*>(this)) {}

  void observeAs(const Uuid& token, Observer observer) {
    auto shared = std::make_shared<const Observer>(std::move(observer));
    observers_.emplace(token, shared);
    (*shared)(state_);
  }

  void attachStream(Channel<State> channel, const Uuid& token) {
    observeAs(token, [channel](const State& state) { channel.send(state); });
    if (torndown_) {
      observers_.erase(token);
      channel.finish();
      return;
    }
    streams_.emplace(token, [channel] { channel.finish(); });
    channel.onTermination([anchor = std::weak_ptr<Runtime*>(anchor_), executor = executor_, token](ChannelTermination) {
      executor->post([anchor, token] {
        if (auto self = anchor.lock()) (*self)->stopObserving(token);
      });
    });
  }

  bool isIdle(const IdleCondition& also) const { return bag_.isEmpty() && (!also || also()); }

  // Events taken in and not yet through their drain (non-empty only while a drain runs).
  bool hasQueuedEvents() const { return !mailbox_.empty(); }

  void settledWhen(std::chrono::steady_clock::duration within, std::shared_ptr<std::function<void(bool)>> done,
                   IdleCondition also) {
    if (isIdle(also)) {
      (*done)(true);
      return;
    }
    checkSettled(anchor_, executor_->now() + within, std::move(done),
                 std::make_shared<const IdleCondition>(std::move(also)));
  }

  static void checkSettled(const std::weak_ptr<Runtime*>& anchor, UiExecutor::Clock::time_point deadline,
                           std::shared_ptr<std::function<void(bool)>> done,
                           std::shared_ptr<const IdleCondition> also) {
    auto self = anchor.lock();
    if (!self) {
      (*done)(true);  // destroyed, hence torn down: nothing registered
      return;
    }
    UiExecutor& executor = *(*self)->executor_;
    if (executor.now() >= deadline) {
      (*done)(false);
      return;
    }
    executor.postAfter(kSettlePause, [anchor, deadline, done, also] {
      auto self = anchor.lock();
      if (!self || (*self)->isIdle(*also)) {
        (*done)(true);
        return;
      }
      checkSettled(anchor, deadline, done, also);
    });
  }

  void reportDrop(const Event& event) {
    std::string message =
        RuntimeDiagnostics::dropMessage(role_.kind, unqualifiedTypeName(typeid(M)), describeValue(event));
    if (role_.dropReports) {
      RuntimeDiagnostics::report(*role_.dropReports, std::move(message));
    } else {
      RuntimeDiagnostics::handle(message);
    }
  }

  void drain() {
    // Resets the mailbox when the drain ends, normally or by an exception.
    struct Ending {
      Runtime& self;
      ~Ending() {
        std::vector<Event>().swap(self.mailbox_);
        self.isDraining_ = false;
      }
    } ending{*this};
    isDraining_ = true;
    for (std::size_t i = 0; i < mailbox_.size() && !torndown_; ++i) {
      State next = state_;
      Effect<Event> effect = machine_.reduce(next, mailbox_[i]);
      publish(std::move(next));
      run(effect);
    }
  }

  void publish(State next) {
    bool changed = !(next == state_);
    state_ = std::move(next);
    if (!changed) return;
    std::vector<std::shared_ptr<const Observer>> observers;
    observers.reserve(observers_.size());
    for (const auto& [token, observer] : observers_) observers.push_back(observer);
    for (const auto& observer : observers) (*observer)(state_);
  }

  void run(const Effect<Event>& effect) {
    if (torndown_) return;
    std::weak_ptr<Runtime*> anchor = anchor_;
    std::shared_ptr<UiExecutor> executor = executor_;
    auto deliver = [anchor, executor](Event event, std::stop_token stop) {
      runAndWait(
          *executor,
          [anchor, stop, event = std::move(event)]() mutable {
            if (stop.stop_requested()) return;
            if (auto self = anchor.lock()) (*self)->send(std::move(event));
          },
          stop);
    };
    auto launch = [anchor, executor, pool = &pool_, priority = priority_](
                      const std::optional<EffectID>& id, const Uuid& token,
                      typename EffectBag<Event>::TaskBody body) {
      return pool->submit(priority, [anchor, executor, id, token, body = std::move(body)](std::stop_token stop) {
        body(stop);
        executor->post([anchor, id, token] {
          if (auto self = anchor.lock()) (*self)->bag_.retire(id, token);
        });
      });
    };
    bag_.perform(effect, deliver, launch);
  }

  std::shared_ptr<UiExecutor> executor_;
  TaskPool& pool_;
  TaskPriority priority_;
  Role role_;
  State state_;
  const M machine_;
  std::vector<Event> mailbox_;
  bool isDraining_ = false;
  std::unordered_map<Uuid, std::shared_ptr<const Observer>> observers_;
  std::unordered_map<Uuid, std::function<void()>> streams_;
  EffectBag<Event> bag_;
  bool torndown_ = false;
  std::shared_ptr<Runtime*> anchor_;  // tasks and jobs hold it weakly
};

}  // namespace tarnwick::runtime
