// ReaderLifecycleMachine<Session>: the pure machine that governs the reader's one session at a
// time. A session is prepared, loaded, becomes active or fails, and is finally stopped, possibly
// with its successor already queued. Every state carries the session it concerns; sessions are
// compared by identity (the shared_ptr), never by content. The machine's only effect is the stop
// sequence that `release` starts; what happens on entering a state is the coordinator's
// reaction to the published state.
//
// Transitions (— : ignored, the state stays and the effect is none; "s′ is s": the event names
// the state's own session, else it is ignored):
//
//   state                 prepare(s′)            activate               ready(s′)    failed(s′,m)  release            stopped(s′)
//   inactive              prepared(s′)           —                      —            —             —                  —
//   prepared(s)           —                      loading(s)             —            —             stopping(s,none)+  —
//   loading(s)            —                      —                      active(s)    failed(s,m)   stopping(s,none)+  —
//   active(s)             —                      —                      —            —             stopping(s,none)+  —
//   failed(s,m0)          —                      loading(s) (retry)     —            failed(s,m)*  stopping(s,none)+  —
//   stopping(s,none)      stopping(s,prep(s′))   —                      —            —             —                  inactive
//   stopping(s,prep(r))   —                      stopping(s,act(r))     —            —             stopping(s,none)   prepared(r)
//   stopping(s,act(r))    —                      —                      —            —             stopping(s,none)   loading(r)
//
// "*": the same failure told again in another interface language replaces the message.
// "+" is the stop effect: a pool task that calls `awaitShutdown(s, stop)` — which blocks until the
// session's indexing service has stopped and then its index coordinator has closed (call from the
// pool) — and then sends stopped(s). It has no effect identifier, so only the runtime's teardown
// cancels it; a cancelled task sends nothing. The machine never tears the session down: the
// coordinator has called its teardown before it sends release.
//
// Session is any type; the coordinator instantiates this with its ReaderSession.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "runtime/effect.h"

namespace tarnwick::reader {

template <class Session>
struct ReaderLifecycleMachine {
  using SessionRef = std::shared_ptr<Session>;

  // What follows when the stopping session has stopped.
  struct Restart {
    enum class Kind { none, prepared, activate };
    Kind kind = Kind::none;
    SessionRef session;  // null for none

    static Restart none() { return {}; }
    static Restart prepared(SessionRef s) { return {Kind::prepared, std::move(s)}; }
    static Restart activate(SessionRef s) { return {Kind::activate, std::move(s)}; }
    friend bool operator==(const Restart&, const Restart&) = default;
  };

  struct Prepared {
    SessionRef session;
    friend bool operator==(const Prepared&, const Prepared&) = default;
  };
  struct Loading {
    SessionRef session;
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Active {
    SessionRef session;
    friend bool operator==(const Active&, const Active&) = default;
  };
  struct Failed {
    SessionRef session;
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Stopping {
    SessionRef session;
    Restart restart;
    friend bool operator==(const Stopping&, const Stopping&) = default;
  };
  struct Inactive {
    friend bool operator==(const Inactive&, const Inactive&) = default;
  };
  // Inactive first: the initial state.
  using State = std::variant<Inactive, Prepared, Loading, Active, Failed, Stopping>;

  struct Prepare {
    SessionRef session;
    friend bool operator==(const Prepare&, const Prepare&) = default;
  };
  struct Ready {
    SessionRef session;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct StartupFailed {
    SessionRef session;
    std::string message;
    friend bool operator==(const StartupFailed&, const StartupFailed&) = default;
  };
  struct Stopped {
    SessionRef session;
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct Activate {
    friend bool operator==(const Activate&, const Activate&) = default;
  };
  struct Release {
    friend bool operator==(const Release&, const Release&) = default;
  };
  using Event = std::variant<Prepare, Ready, StartupFailed, Stopped, Activate, Release>;

  // Blocks until the session's indexing has stopped and its index coordinator has closed, or
  // until `stop` is requested. Call from the pool. Null: nothing to wait for.
  std::function<void(const SessionRef&, std::stop_token)> awaitShutdown;

  runtime::Effect<Event> reduce(State& state, const Event& event) const {
    using Effect = runtime::Effect<Event>;
    if (std::holds_alternative<Release>(event)) return release(state);

    if (std::holds_alternative<Inactive>(state)) {
      if (const auto* e = std::get_if<Prepare>(&event)) state = Prepared{e->session};
    } else if (const auto* s = std::get_if<Prepared>(&state)) {
      if (std::holds_alternative<Activate>(event)) state = Loading{s->session};
    } else if (const auto* s = std::get_if<Loading>(&state)) {
      if (const auto* e = std::get_if<Ready>(&event); e && e->session == s->session) {
        state = Active{s->session};
      } else if (const auto* f = std::get_if<StartupFailed>(&event); f && f->session == s->session) {
        state = Failed{s->session, f->message};
      }
    } else if (const auto* s = std::get_if<Failed>(&state)) {
      if (std::holds_alternative<Activate>(event)) {
        state = Loading{s->session};
      } else if (const auto* f = std::get_if<StartupFailed>(&event); f && f->session == s->session) {
        state = Failed{s->session, f->message};  // the same failure, said in another language
      }
    } else if (const auto* s = std::get_if<Stopping>(&state)) {
      const auto kind = s->restart.kind;
      if (const auto* e = std::get_if<Prepare>(&event)) {
        if (kind == Restart::Kind::none) state = Stopping{s->session, Restart::prepared(e->session)};
      } else if (std::holds_alternative<Activate>(event)) {
        if (kind == Restart::Kind::prepared) state = Stopping{s->session, Restart::activate(s->restart.session)};
      } else if (const auto* e = std::get_if<Stopped>(&event); e && e->session == s->session) {
        if (kind == Restart::Kind::none) {
          state = Inactive{};
        } else if (kind == Restart::Kind::prepared) {
          state = Prepared{s->restart.session};
        } else {
          state = Loading{s->restart.session};
        }
      }
    }
    return Effect::none();
  }

 private:
  runtime::Effect<Event> release(State& state) const {
    using Effect = runtime::Effect<Event>;
    if (auto* stopping = std::get_if<Stopping>(&state)) {
      stopping->restart = Restart::none();  // the stop under way goes on; no second one
      return Effect::none();
    }
    const SessionRef session = std::visit(
        [](const auto& s) -> SessionRef {
          if constexpr (requires { s.session; }) {
            return s.session;
          } else {
            return nullptr;
          }
        },
        state);
    if (!session) return Effect::none();  // inactive
    state = Stopping{session, Restart::none()};
    return Effect::run([await = awaitShutdown, session](const runtime::Send<Event>& send, std::stop_token stop) {
      if (await) await(session, stop);
      if (stop.stop_requested()) return;
      send(Stopped{session});
    });
  }
};

// The session the reader is about in `state`: the state's session for prepared, loading, active
// and failed; the queued one while stopping with a successor; none while stopping without one
// and when inactive.
template <class Session>
std::shared_ptr<Session> currentSession(const typename ReaderLifecycleMachine<Session>::State& state) {
  using M = ReaderLifecycleMachine<Session>;
  if (const auto* s = std::get_if<typename M::Stopping>(&state)) return s->restart.session;
  return std::visit(
      [](const auto& s) -> std::shared_ptr<Session> {
        if constexpr (requires { s.session; }) {
          return s.session;
        } else {
          return nullptr;
        }
      },
      state);
}

}  // namespace tarnwick::reader
