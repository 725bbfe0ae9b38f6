// ActorRuntime<M>: runs a state machine like Runtime<M>, but on a serial executor of its own
// instead of the UI executor, and takes events from any thread without waiting.
//
// send() may be called from any thread and returns at once; the event travels through an
// inbox (an unbounded Channel) and is reduced later on the actor. Events from one thread are
// reduced in the order sent; an event sent from an observer is reduced after the drain in
// progress. Every other member runs on the actor: called there (from an observer) it runs at
// once, called elsewhere it is handed to the actor and returns at once; results come through
// callbacks called on the actor. Observers are called on the actor.
//
// The actor normally runs on a ThreadExecutor it owns. A test may pass a ManualExecutor instead
// to drive the actor deterministically on virtual time.
//
// Teardown (teardown() or destruction) finishes the inbox: later sends are neither counted nor
// reduced but reported as dropped through RuntimeDiagnostics on the UI executor; events already
// in the inbox still reach the actor and are reported as dropped too. Running tasks are
// cancelled, no effect is started afterwards (not even the one of the event whose observer
// called teardown), and observers and open state streams are let go (streams are finished).
//
// REQUIRES: the UI executor and the pool outlive every task the runtime started. A runtime on
// an injected executor is destroyed on the thread that drives that executor, outside its jobs;
// one on its own thread is not destroyed from that thread (from its observers or callbacks).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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
#include "runtime/thread_executor.h"
#include "runtime/ui_executor.h"
#include "runtime/uuid.h"

namespace tarnwick::runtime {

template <StateMachine M>
class ActorRuntime {
 public:
  using State = typename M::State;
  using Event = typename M::Event;
  using Observer = std::function<void(const State&)>;

  static constexpr std::chrono::milliseconds kSettlePause{2};

  // Runs on a thread of its own; `ui` receives the drop reports.
  ActorRuntime(UiExecutor& ui, TaskPool& pool, State initial, M machine = M{})
      : ActorRuntime(ui, std::make_shared<ThreadExecutor>(), pool, std::move(initial), std::move(machine), true) {}

  // Runs on `actor`, which the caller drives and keeps alive beyond the runtime's tasks.
  ActorRuntime(UiExecutor& ui, UiExecutor& actor, TaskPool& pool, State initial, M machine = M{})
      : ActorRuntime(ui, std::shared_ptr<UiExecutor>(&actor, [](UiExecutor*) {}), pool, std::move(initial),
                     std::move(machine), false) {}

  ~ActorRuntime() {
    if (owned_) {
      executor_->post([this] {
        teardownOnActor();
        dropAnchor();
      });
      static_cast<ThreadExecutor&>(*executor_).stop();
    } else {
      teardownOnActor();
      dropAnchor();
    }
  }

  ActorRuntime(const ActorRuntime&) = delete;
  ActorRuntime& operator=(const ActorRuntime&) = delete;

  // Any thread; never blocks on the actor.
  void send(Event event) {
    {
      std::lock_guard lock(inFlightMutex_);
      if (inbox_.send(event)) {
        ++inFlight_;
      } else {
        lockedOut(event);
        return;
      }
    }
    onActor([](ActorRuntime& self) { self.pumpOne(); });
  }

  // The current state, handed to `reply` on the actor.
  void state(std::function<void(const State&)> reply) {
    onActor([reply = std::move(reply)](ActorRuntime& self) { reply(self.state_); });
  }

  // Registers `observer` on the actor, which calls it at once with the current state. The token
  // is returned at once.
  Uuid observe(Observer observer) {
    Uuid token = Uuid::random();
    onActor([token, observer = std::move(observer)](ActorRuntime& self) mutable {
      self.observeOnActor(token, std::move(observer));
    });
    return token;
  }

  void stopObserving(const Uuid& token) {
    onActor([token](ActorRuntime& self) {
      self.observers_.erase(token);
      self.streams_.erase(token);
    });
  }

  void teardown() {
    onActor([](ActorRuntime& self) { self.teardownOnActor(); });
  }

  // As Runtime::settled, measured on the actor executor's clock; settled also requires that no
  // event is on its way through the inbox. `done` is called on the actor (or, when the runtime
  // is gone, wherever its last job is destroyed, with true).
  void settled(std::chrono::steady_clock::duration within, std::function<void(bool)> done) {
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    bool posted = onActor([within, shared](ActorRuntime& self) {
      if (self.isSettled()) {
        (*shared)(true);
        return;
      }
      checkSettled(self.anchor_, self.executor_->now() + within, shared);
    });
    if (!posted) (*shared)(true);
  }

  void runningEffectCount(std::function<void(std::size_t)> reply) {
    onActor([reply = std::move(reply)](ActorRuntime& self) { reply(self.bag_.count()); });
  }

  // Current state first, then every published change; see Runtime::stream.
  Channel<State> stream(BufferingPolicy policy) {
    Channel<State> channel(policy);
    Uuid token = Uuid::random();
    channel.onTermination([anchor = std::weak_ptr<ActorRuntime*>(anchor_), executor = executor_, token](
                              ChannelTermination) {
      executor->post([anchor, token] {
        if (auto self = anchor.lock()) (*self)->stopObservingOnActor(token);
      });
    });
    onActor([channel, token](ActorRuntime& self) {
      if (self.torndown_) {
        channel.finish();
        return;
      }
      self.streams_.emplace(token, [channel] { channel.finish(); });
      self.observeOnActor(token, [channel](const State& state) { channel.send(state); });
    });
    return channel;
  }

 private:
  ActorRuntime(UiExecutor& ui, std::shared_ptr<UiExecutor> executor, TaskPool& pool, State initial, M machine,
               bool owned)
      : ui_(ui),
        pool_(pool),
        executor_(std::move(executor)),
        owned_(owned),
        state_(std::move(initial)),
        machine_(std::move(machine)),
        anchor_(std::make_shared<ActorRuntime*>(this)) {}

  // Runs `job` on the actor: at once when called there (from an observer, say), otherwise
  // through a job posted to it, which runs only while the runtime exists. False once the
  // runtime is going away.
  template <class F>
  bool onActor(F job) {
    std::weak_ptr<ActorRuntime*> anchor;
    {
      std::lock_guard lock(anchorMutex_);
      anchor = anchor_;
    }
    if (anchor.expired()) return false;
    if (executor_->isCurrent()) {
      job(*this);
      return true;
    }
    executor_->post([anchor, job = std::move(job)]() mutable {
      if (auto self = anchor.lock()) job(**self);
    });
    return true;
  }

  void dropAnchor() {
    std::lock_guard lock(anchorMutex_);
    anchor_.reset();
  }

  void lockedOut(const Event& event) {
    RuntimeDiagnostics::report(
        ui_, RuntimeDiagnostics::dropMessage("ActorRuntime", unqualifiedTypeName(typeid(M)), describeValue(event)));
  }

  void pumpOne() {
    std::optional<Event> event;
    {
      std::lock_guard lock(inFlightMutex_);
      event = inbox_.tryReceive();
      if (!event) return;
      --inFlight_;
    }
    accept(std::move(*event));
  }

  void accept(Event event) {
    if (torndown_) {
      lockedOut(event);
      return;
    }
    mailbox_.push_back(std::move(event));
    if (!isDraining_) drain();
  }

  void drain() {
    isDraining_ = true;
    for (std::size_t i = 0; i < mailbox_.size() && !torndown_; ++i) {
      State next = state_;
      Effect<Event> effect = machine_.reduce(next, mailbox_[i]);
      publish(std::move(next));
      run(effect);
    }
    std::vector<Event>().swap(mailbox_);
    isDraining_ = false;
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

  void observeOnActor(const Uuid& token, Observer observer) {
    if (torndown_) return;
    auto shared = std::make_shared<const Observer>(std::move(observer));
    observers_.emplace(token, shared);
    (*shared)(state_);
  }

  void stopObservingOnActor(const Uuid& token) {
    observers_.erase(token);
    streams_.erase(token);
  }

  void run(const Effect<Event>& effect) {
    if (torndown_) return;
    std::weak_ptr<ActorRuntime*> anchor = anchor_;
    std::shared_ptr<UiExecutor> executor = executor_;
    auto deliver = [anchor, executor](Event event, std::stop_token stop) {
      runAndWait(
          *executor,
          [anchor, stop, event = std::move(event)]() mutable {
            if (stop.stop_requested()) return;
            if (auto self = anchor.lock()) (*self)->accept(std::move(event));
          },
          stop);
    };
    auto launch = [anchor, executor, pool = &pool_](const std::optional<EffectID>& id, const Uuid& token,
                                                    typename EffectBag<Event>::TaskBody body) {
      return pool->submit(TaskPriority::userInitiated,
                          [anchor, executor, id, token, body = std::move(body)](std::stop_token stop) {
                            body(stop);
                            executor->post([anchor, id, token] {
                              if (auto self = anchor.lock()) (*self)->bag_.retire(id, token);
                            });
                          });
    };
    bag_.perform(effect, deliver, launch);
  }

  void teardownOnActor() {
    torndown_ = true;
    inbox_.finish();
    std::vector<Event>().swap(mailbox_);
    bag_.cancelAll();
    observers_.clear();
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [token, finish] : streams) finish();
  }

  bool isSettled() {
    if (!bag_.isEmpty() || !mailbox_.empty()) return false;
    std::lock_guard lock(inFlightMutex_);
    return inFlight_ == 0;
  }

  static void checkSettled(const std::weak_ptr<ActorRuntime*>& anchor, UiExecutor::Clock::time_point deadline,
                           std::shared_ptr<std::function<void(bool)>> done) {
    auto self = anchor.lock();
    if (!self) {
      (*done)(true);
      return;
    }
    UiExecutor& executor = *(*self)->executor_;
    if (executor.now() >= deadline) {
      (*done)(false);
      return;
    }
    executor.postAfter(kSettlePause, [anchor, deadline, done] {
      auto self = anchor.lock();
      if (!self || (*self)->isSettled()) {
        (*done)(true);
        return;
      }
      checkSettled(anchor, deadline, done);
    });
  }

  UiExecutor& ui_;
  TaskPool& pool_;
  std::shared_ptr<UiExecutor> executor_;  // shared with the tasks, which post back to it
  bool owned_;
  State state_;
  const M machine_;
  std::vector<Event> mailbox_;
  bool isDraining_ = false;
  std::unordered_map<Uuid, std::shared_ptr<const Observer>> observers_;
  std::unordered_map<Uuid, std::function<void()>> streams_;
  EffectBag<Event> bag_;
  bool torndown_ = false;

  // The inbox and the count of events in it; both are changed together under inFlightMutex_.
  std::mutex inFlightMutex_;
  Channel<Event> inbox_;
  long inFlight_ = 0;

  std::mutex anchorMutex_;  // guards copying and resetting anchor_ across threads
  std::shared_ptr<ActorRuntime*> anchor_;
};

}  // namespace tarnwick::runtime
