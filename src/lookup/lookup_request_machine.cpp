/*
 * Turns each event into the next state, written into `state` in place, and an effect for the
 * runtime to carry out. Submit starts a task whose Finished comes back through the same reducer;
 * Invalidate and Close cancel it through the shared effect identifier.
 */
#include "lookup/lookup_request_machine.h"

#include <exception>
#include <utility>

namespace tarnwick::lookup {

namespace {

using Machine = LookupRequestMachine;
using Effect = runtime::Effect<Machine::Event>;

Effect cancelLookup() { return Effect::cancel(std::string(Machine::kLookupEffectID)); }

}  // namespace

runtime::Effect<Machine::Event> LookupRequestMachine::reduce(State& state, const Event& event) const {
  // Closed absorbs every event, so a late Finished or Submit cannot revive the machine.
  if (std::holds_alternative<Closed>(state)) return Effect::none();

  if (const auto* submit = std::get_if<Submit>(&event)) {
    state = Running{submit->request};
    // Captures the shared function and its own copy of the request, since the body runs later on
    // the pool and must not refer to the event or the machine.
    auto body = [lookup = lookup_, request = submit->request](const runtime::Send<Event>& send,
                                                              std::stop_token stop) {
      if (stop.stop_requested()) return;  // cancelled before it started: sends nothing
      Entries entries;
      if (lookup && *lookup) {
        try {
          entries = (*lookup)(request, stop);
        } catch (...) {
          // The look-up reports failures inside its entries; anything escaping counts as nothing found.
          entries = Entries{};
        }
      }
      // No second check: the runtime drops what a cancelled task sends.
      send(Finished{request.id, std::move(entries)});
    };
    return Effect::run(std::move(body)).cancellable(std::string(kLookupEffectID), true);
  }
  if (const auto* finished = std::get_if<Finished>(&event)) {
    // If B replaced A, the state holds B's identifier and A's Finished leaves it untouched.
    if (const auto* running = std::get_if<Running>(&state); running && running->request.id == finished->id) {
      // Copied before the assignment below destroys the Running that `running` points into.
      Request request = running->request;
      state = Completed{std::move(request), finished->entries};
    }
    return Effect::none();
  }
  if (const auto* invalidate = std::get_if<Invalidate>(&event)) {
    state = Idle{invalidate->id};
    return cancelLookup();
  }
  // Only Close reaches this point; a new event type needs its own branch above, or it would close
  // the machine.
  state = Closed{};
  return cancelLookup();
}

}  // namespace tarnwick::lookup
