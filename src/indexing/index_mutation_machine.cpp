/*
 * Turns events about index mutations into state changes and effects, with one slot per unit.
 * Submit fills the slot and starts a task that calls `perform_`; its Completed event comes back to
 * reduce and frees the slot. Invalidate and Close empty slots and cancel their tasks.
 */
#include "indexing/index_mutation_machine.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tarnwick::indexing {

namespace {
using Effect = runtime::Effect<IndexMutationMachine::Event>;
}

const IndexMutationMachine::Request* IndexMutationMachine::inForce(const State& state, const IndexUnit& unit) {
  const auto* requests = std::get_if<Requests>(&state);
  if (!requests) return nullptr;
  const auto found = requests->find(unit);
  return found == requests->end() ? nullptr : &found->second;
}

Effect IndexMutationMachine::requestEffect(const Request& request) const {
  auto perform = perform_;
  return Effect::run([perform, request](const runtime::Send<Event>& send, std::stop_token stop) {
                   if (stop.stop_requested() || !perform || !*perform) return;
                   struct Signal {
                     std::mutex mutex;
                     std::condition_variable_any changed;
                     bool done = false;
                   };
                   // Shared with the callback, which may still be called after a cancelled task
                   // has stopped waiting and returned.
                   auto signal = std::make_shared<Signal>();
                   (*perform)(request, [signal] {
                     {
                       std::lock_guard lock(signal->mutex);
                       signal->done = true;
                     }
                     signal->changed.notify_all();
                   });
                   {
                     std::unique_lock lock(signal->mutex);
                     // Gives false only when stop was requested before `done` was set. A callback
                     // that ran before the wait is not missed, because the flag is tested first.
                     if (!signal->changed.wait(lock, stop, [&] { return signal->done; })) return;
                   }
                   send(Completed{request});
                 })
      .cancellable(request.unit, true);
}

Effect IndexMutationMachine::reduce(State& state, const Event& event) const {
  auto* requests = std::get_if<Requests>(&state);
  if (!requests) return Effect::none();
  return std::visit(
      [&](const auto& e) -> Effect {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Submit>) {
          requests->insert_or_assign(e.request.unit, e.request);
          return requestEffect(e.request);
        } else if constexpr (std::is_same_v<E, Invalidate>) {
          requests->erase(e.unit);
          return Effect::cancel(e.unit);
        } else if constexpr (std::is_same_v<E, Completed>) {
          const auto found = requests->find(e.request.unit);
          // A late completion must not remove a newer request: if Adopt has replaced Remove for a
          // unit, Completed for Remove finds Adopt and leaves it.
          if (found != requests->end() && found->second == e.request) requests->erase(found);
          return Effect::none();
        } else {
          // Collected before the state changes, because assigning Closed destroys the map that
          // `requests` points to.
          std::vector<Effect> cancels;
          cancels.reserve(requests->size());
          for (const auto& [unit, request] : *requests) cancels.push_back(Effect::cancel(unit));
          state = Closed{};
          if (cancels.empty()) return Effect::none();
          return Effect::merge(std::move(cancels));
        }
      },
      event);
}

}  // namespace tarnwick::indexing
