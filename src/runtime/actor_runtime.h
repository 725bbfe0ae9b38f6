// ActorRuntime<M>: runs a state machine like Runtime<M>, but on a serial executor of its own
// instead of the UI executor, and takes events from any thread without waiting.
//
// It is a Runtime<M> on the actor's executor plus what crossing threads needs: a thread-safe
// inbox and a count of the events on their way through it. Reducing, publishing, starting and
// cancelling effects (at the runtime's priority), settling and teardown are the Runtime's own.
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
// called teardown), and observers and open state streams are let go (streams are finished);
// observers and streams registered afterwards are ignored and finished at once.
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
#include <utility>

#include "runtime/channel.h"
#include "runtime/runtime.h"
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

  static constexpr std::chrono::milliseconds kSettlePause = Runtime<M>::kSettlePause;

  // Runs on a thread of its own; `ui` receives the drop reports.
  ActorRuntime(UiExecutor& ui, TaskPool& pool, State initial, M machine = M{},
               TaskPriority priority = TaskPriority::userInitiated)
      : ActorRuntime(ui, std::make_shared<ThreadExecutor>(), pool, std::move(initial), std::move(machine), priority,
                     true) {}

  // Runs on `actor`, which the caller drives and keeps alive beyond the runtime's tasks.
  ActorRuntime(UiExecutor& ui, UiExecutor& actor, TaskPool& pool, State initial, M machine = M{},
               TaskPriority priority = TaskPriority::userInitiated)
      : ActorRuntime(ui, std::shared_ptr<UiExecutor>(&actor, [](UiExecutor*) {}), pool, std::move(initial),
                     std::move(machine), priority, false) {}

  ~ActorRuntime() {
    if (owned_) {
      executor_->post([this] { close(); });
      static_cast<ThreadExecutor&>(*executor_).stop();
    }
    close();  // on the own thread's executor: already closed there, and the thread has ended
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
        RuntimeDiagnostics::report(ui_, RuntimeDiagnostics::dropMessage("ActorRuntime", unqualifiedTypeName(typeid(M)),
                                                                         describeValue(event)));
        return;
      }
    }
    onActor([](ActorRuntime& self) { self.pumpOne(); });
  }

  // The current state, handed to `reply` on the actor.
  void state(std::function<void(const State&)> reply) {
    onActor([reply = std::move(reply)](ActorRuntime& self) { reply(self.core_->state()); });
  }

  // Registers `observer` on the actor, which calls it at once with the current state. The token
  // is returned at once.
  Uuid observe(Observer observer) {
    Uuid token = Uuid::random();
    onActor([token, observer = std::move(observer)](ActorRuntime& self) mutable {
      if (!self.core_->isTornDown()) self.core_->observeAs(token, std::move(observer));
    });
    return token;
  }

  void stopObserving(const Uuid& token) {
    onActor([token](ActorRuntime& self) { self.core_->stopObserving(token); });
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
      // The condition is checked only while the core, hence the actor, exists.
      self.core_->settledWhen(within, shared, [&self] { return self.nothingOnItsWay(); });
    });
    if (!posted) (*shared)(true);
  }

  void runningEffectCount(std::function<void(std::size_t)> reply) {
    onActor([reply = std::move(reply)](ActorRuntime& self) { reply(self.core_->runningEffectCount()); });
  }

  // Current state first, then every published change; see Runtime::stream. A stream asked for
  // after teardown is finished at once.
  Channel<State> stream(BufferingPolicy policy) {
    Channel<State> channel(policy);
    Uuid token = Uuid::random();
    bool posted = onActor([channel, token](ActorRuntime& self) {
      if (self.core_->isTornDown()) {
        channel.finish();
        return;
      }
      self.core_->attachStream(channel, token);
    });
    if (!posted) channel.finish();
    return channel;
  }

 private:
  using Core = Runtime<M>;

  ActorRuntime(UiExecutor& ui, std::shared_ptr<UiExecutor> executor, TaskPool& pool, State initial, M machine,
               TaskPriority priority, bool owned)
      : ui_(ui), executor_(executor), owned_(owned), anchor_(std::make_shared<ActorRuntime*>(this)) {
    core_.reset(new Core(std::move(executor), pool, std::move(initial), std::move(machine), priority,
                         typename Core::Role{"ActorRuntime", &ui}));
  }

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

  // On the actor: tears down, stops jobs from reaching the runtime and destroys the core.
  // Repeated calls do nothing.
  void close() {
    if (!core_) return;
    teardownOnActor();
    {
      std::lock_guard lock(anchorMutex_);
      anchor_.reset();
    }
    core_.reset();
  }

  void pumpOne() {
    std::optional<Event> event;
    {
      std::lock_guard lock(inFlightMutex_);
      event = inbox_.tryReceive();
      if (!event) return;
      --inFlight_;
    }
    core_->send(std::move(*event));  // reported as dropped after teardown
  }

  void teardownOnActor() {
    inbox_.finish();
    core_->teardown();
  }

  bool nothingOnItsWay() {
    if (core_->hasQueuedEvents()) return false;
    std::lock_guard lock(inFlightMutex_);
    return inFlight_ == 0;
  }

  UiExecutor& ui_;
  std::shared_ptr<UiExecutor> executor_;  // shared with the core's tasks, which post back to it
  bool owned_;

  // The inbox and the count of events in it; both are changed together under inFlightMutex_.
  std::mutex inFlightMutex_;
  Channel<Event> inbox_;
  long inFlight_ = 0;

  std::unique_ptr<Core> core_;  // used on the actor only; destroyed there by close()

  std::mutex anchorMutex_;  // guards copying and resetting anchor_ across threads
  std::shared_ptr<ActorRuntime*> anchor_;
};

}  // namespace tarnwick::runtime
