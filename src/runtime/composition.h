// Machine composition: running a child machine inside a parent's state.
//
// pullback(child, parentState, at, event, extract, embed, scope) reduces the child machine for
// one parent event:
//   - extract(event) turns the parent event into a child event, or nothing; with nothing the
//     result is none and the parent's state is not touched;
//   - at(parentState) gives the child's state inside the parent's, either a State& or a
//     std::optional<State>&; an absent optional child state ignores the event (none);
//   - the child's effect is scoped into `scope` (so Effect::cancelScope(scope) stops all of the
//     child's work, and a child's cancel(x) reaches only its own tasks) and then mapped with
//     embed into parent events. embed runs inside the effect tasks, on any thread.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/effect.h"
#include "runtime/effect_id.h"
#include "runtime/state_machine.h"

namespace tarnwick::runtime {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <StateMachine Child, class ParentState, class At, class ParentEvent, class Extract, class Embed>
Effect<ParentEvent> pullback(const Child& child, ParentState& into, At&& at, const ParentEvent& event,
                             Extract&& extract, Embed embed, const EffectID& scope) {
  using ChildEvent = typename Child::Event;
  std::optional<ChildEvent> childEvent = extract(event);
  if (!childEvent) return Effect<ParentEvent>::none();
  auto& place = at(into);
  Effect<ChildEvent> effect;
  if constexpr (IsOptional<std::decay_t<decltype(place)>>::value) {
    if (!place) return Effect<ParentEvent>::none();
    effect = child.reduce(*place, *childEvent);
  } else {
    effect = child.reduce(place, *childEvent);
  }
  return effect.scoped(scope).map(
      [embed = std::move(embed)](const ChildEvent& e) -> ParentEvent { return embed(e); });
}

}  // namespace tarnwick::runtime
