/*
 * Works a queue in which start records the running request and builds its effect, and the
 * Completed event that effect sends re-enters reduce to finish or start the next.
 */
#include "reader/reader_work_machine.h"

#include <utility>

namespace tarnwick::reader {

using Effect = runtime::Effect<ReaderWorkMachine::Event>;

Effect ReaderWorkMachine::reduce(State& state, const Event& event) const {
  if (std::holds_alternative<Closed>(state)) return Effect::none();
  if (std::holds_alternative<Close>(event)) {
    state = Closed{};
    return Effect::cancel(EffectKey::work);
  }
  if (const auto* enqueue = std::get_if<Enqueue>(&event)) {
    if (auto* running = std::get_if<Running>(&state)) {
      running->queued.push_back(enqueue->request);
      return Effect::none();
    }
    return start(enqueue->request, {}, state);  // idle or finished
  }
  const auto& completed = std::get<Completed>(event);
  auto* running = std::get_if<Running>(&state);
  // An id other than the current one must not start a queued request early.
  if (running == nullptr || running->current.id != completed.id) return Effect::none();
  if (running->queued.empty()) {
    state = Finished{running->current, completed.error};
    return Effect::none();
  }
  // Both moves come before start overwrites state, which destroys the queue that running points
  // to; [a, b, c] gives next a and rest [b, c].
  std::vector<Request> rest(std::make_move_iterator(running->queued.begin() + 1),
                            std::make_move_iterator(running->queued.end()));
  Request next = std::move(running->queued.front());
  return start(std::move(next), std::move(rest), state);
}

Effect ReaderWorkMachine::start(Request request, std::vector<Request> queued, State& state) const {
  // Copies id and kind because request is moved into the state below; the task carries its own
  // perform and doesn't touch the machine.
  auto body = [perform = perform, id = request.id, kind = request.kind](const runtime::Send<Event>& send,
                                                                        std::stop_token stop) {
    if (stop.stop_requested()) return;
    std::optional<std::string> outcome;
    if (perform) outcome = perform(kind, stop);
    if (stop.stop_requested()) return;
    send(Completed{id, std::move(outcome)});
  };
  state = Running{std::move(request), std::move(queued)};
  return Effect::run(std::move(body)).cancellable(EffectKey::work, false);
}

}  // namespace tarnwick::reader
