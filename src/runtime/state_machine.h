// StateMachine: the shape of every machine the runtimes run.
//
// A machine is a value with a State type, an Event type and one pure step,
//     Effect<Event> reduce(State& state, const Event& event) const;
// that changes the state in place for one event and returns the effect describing any work to
// start or cancel. reduce neither waits nor touches anything outside the state. States and
// events are copyable, equality-comparable values; events are handed between threads. The
// runtime copies and compares the whole state for every event, so large payloads are held as
// std::shared_ptr<const T> (see runtime.h).
#pragma once

#include <concepts>
#include <type_traits>

#include "runtime/effect.h"

namespace tarnwick::runtime {

template <class M>
concept StateMachine = requires(const M& machine, typename M::State& state, const typename M::Event& event) {
  typename M::State;
  typename M::Event;
  requires std::equality_comparable<typename M::State>;
  requires std::equality_comparable<typename M::Event>;
  requires std::copy_constructible<typename M::State>;
  requires std::copy_constructible<typename M::Event>;
  { machine.reduce(state, event) } -> std::same_as<Effect<typename M::Event>>;
};

}  // namespace tarnwick::runtime
