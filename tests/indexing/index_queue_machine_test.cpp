// The build queue's reduce step, driven directly: every event in the states where it matters,
// written as scenarios whose expected states and effects read like the queue's own story.
#include "indexing/index_queue_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace tarnwick::indexing {
namespace {

using library::IndexType;
using Machine = IndexQueueMachine;
using Event = Machine::Event;
using State = Machine::State;
using Outcome = Machine::Outcome;
using Effect = runtime::Effect<Event>;

// Fixed identifiers let letter() map them back to A to D, which keeps the expected strings short
// and the same on each run. A further dictionary needs a branch there too, or it renders as "?".
const dict::Uuid kA = *dict::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const dict::Uuid kB = *dict::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const dict::Uuid kC = *dict::Uuid::parse("cccccccc-0000-4000-8000-000000000003");
const dict::Uuid kD = *dict::Uuid::parse("dddddddd-0000-4000-8000-000000000004");

// An unknown identifier gives "?" instead of a failure here, so it shows up as a mismatch in the
// compared text.
std::string letter(const dict::Uuid& id) {
  if (id == kA) return "A";
  if (id == kB) return "B";
  if (id == kC) return "C";
  if (id == kD) return "D";
  return "?";
}

// Gives for example "A.fullText". at() throws for an index type that the map lacks, so a new
// IndexType needs an entry here before a scenario can use it. The failure marks in render() use
// library::rawValue instead, which is why they read "Fuzzy" and not "fuzzy".
std::string name(const IndexUnit& unit) {
  static const std::map<IndexType, std::string> types = {
      {IndexType::body, "body"}, {IndexType::fuzzy, "fuzzy"}, {IndexType::fullText, "fullText"}};
  return letter(unit.dictionaryID) + "." + types.at(unit.type);
}

// "open | pending A.body B.body | running A.body@0.50 | stopping - | failed A{Fuzzy} | limit 1",
// with "paused" added when the switch is on; "closed" alone.
std::string render(const State& state) {
  // A closed state is compared by this word alone; whatever its pool still holds is not looked at.
  if (state.isClosed()) return "closed";
  const auto& pool = state.pool;
  // Workers are walked in the order of their tokens, which says nothing about their units, so the
  // names are sorted to make the text predictable. The vector is taken by value because it is
  // sorted in place.
  auto list = [](std::vector<std::string> items) {
    if (items.empty()) return std::string("-");
    std::sort(items.begin(), items.end());
    return fmt::format("{}", fmt::join(items, " "));
  };
  std::vector<std::string> pending;
  for (const auto& unit : pool.pending) pending.push_back(name(unit));
  std::vector<std::string> running;
  std::vector<std::string> stopping;
  for (const auto& [token, worker] : pool.workers) {
    // Each worker lands in exactly one of the two lists, so a unit that moves from running to
    // stopping shows that its worker was told to stop but still exists.
    if (worker.isStopping()) {
      stopping.push_back(name(worker.unit));
      // The stopping list prints no fraction, so a stale one would go unnoticed in the text. This
      // compares the whole job with a freshly started one instead: a worker at 0.25 must have lost
      // that value once it is stopped.
      EXPECT_EQ(worker.job, IndexJob::starting(worker.unit.type)) << "a stopping worker has no fraction";
    } else {
      EXPECT_EQ(worker.job.label, std::string(library::rawValue(worker.unit.type)));
      running.push_back(name(worker.unit) + (worker.job.fraction ? fmt::format("@{:.2f}", *worker.job.fraction) : ""));
    }
  }
  std::vector<std::string> failed;
  // An entry whose set has been emptied is still printed, as "A{}", so a cleared mark differs from
  // a dictionary that never failed, which gives "-". Types follow the set's own order, not the
  // order of failure: Fuzzy failing before Body still reads "A{Body,Fuzzy}".
  for (const auto& [id, types] : pool.failed) {
    std::vector<std::string> words;
    for (IndexType type : types) words.emplace_back(library::rawValue(type));
    failed.push_back(letter(id) + "{" + fmt::format("{}", fmt::join(words, ",")) + "}");
  }
  // Pending keeps arrival order; the rest is sorted.
  std::string pendingText = pending.empty() ? "-" : fmt::format("{}", fmt::join(pending, " "));
  // isClosed() has been dealt with above, so a phase other than open is printed as "closing" here.
  return fmt::format("{} | pending {} | running {} | stopping {} | failed {} | limit {}{}",
                     state.phase == State::Phase::open ? "open" : "closing", pendingText, list(running), list(stopping),
                     list(failed), pool.limit, pool.paused ? " | paused" : "");
}

// The workers an effect starts, in start order; "pump" for a bare send of pump; "none".
struct EffectShape {
  bool pump = false;
  // Order matters: describe() prints the tokens as they were collected, and that is how the
  // scenarios check priority.
  std::vector<runtime::Uuid> started;
};

// Walks the effect tree without running anything and adds what it finds to the shape. The shape is
// passed down through merges, so the starts of several children end up in one list.
void collect(const Effect& effect, EffectShape& shape) {
  std::visit(
      [&](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, Effect::Run>) {
          // A run without an identifier is read as the pump; the starts of workers are told apart
          // from it by carrying one.
          if (!op.id) {
            shape.pump = true;
            return;
          }
          const auto* token = op.id->template get<runtime::Uuid>();
          // The assertion returns from the visitor lambda only. It prevents the null dereference
          // below, while the siblings in a merge are still collected and the test goes on with a
          // recorded failure.
          ASSERT_NE(token, nullptr) << "a worker's effect is cancellable under its worker identifier";
          // Each start is expected under a new token, so there should be no earlier effect under
          // the same identifier to replace.
          EXPECT_FALSE(op.cancelInFlight);
          shape.started.push_back(*token);
        } else if constexpr (std::is_same_v<Op, Effect::Merge>) {
          // Children are visited in their stored order, which keeps the start order intact.
          for (const auto& child : op.effects) collect(child, shape);
        } else if constexpr (std::is_same_v<Op, Effect::None>) {
        } else {
          // Reached for an operation that is neither a run, a merge nor none. Stopping a worker
          // has to show in the state, as a stopping worker, and not as an effect.
          ADD_FAILURE() << "the queue never cancels effects itself";
        }
      },
      effect.operation());
}

// Builds nothing: the scenarios reduce events by hand and never run an effect.
Machine machine() {
  // The success returned here reaches no state. The outcomes in the tests come from the Finished
  // events that the scenarios send.
  return Machine([](const IndexUnit&, const runtime::Uuid&, const Machine::Progress&, std::stop_token) {
    return Outcome::success;
  });
}

// One step: the event (worked out from the state before it, so that worker events can name
// their worker by unit), the state after it and the effect. When the effect is a pump, the
// driver reduces the pump too, as the runtime would next, and reports both:
// "pump" or "pump, start A.body B.body".
struct Step {
  // A function and not a plain event, because a worker's token does not exist until an earlier
  // step has started that worker.
  std::function<Event(const State&)> event;
  std::string state;
  std::string effect;
};

// All steps of a scenario share one state, so each expected state builds on the one before it, and
// a step inserted in the middle changes what the later ones must say.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Searches by unit, running and stopping workers alike, so a scenario can also finish a worker it
// has cancelled. The match is unambiguous because a dictionary has at most one worker: a unit
// enqueued again waits for its old one. Without a match the failure is recorded and a random token
// keeps the step going, as an event from a stranger.
runtime::Uuid workerOf(const State& state, const IndexUnit& unit) {
  for (const auto& [token, worker] : state.pool.workers) {
    if (worker.unit == unit) return token;
  }
  ADD_FAILURE() << "no worker for " << name(unit);
  return runtime::Uuid::random();
}

// Wraps an event that does not depend on the state. The event is captured by value, since the
// closure is called long after the helper has returned.
std::function<Event(const State&)> fixed(Event event) {
  return [event](const State&) { return event; };
}
auto enqueue(const dict::Uuid& id, IndexType type) { return fixed(Machine::Enqueue{{id, type}}); }
auto cancel(const dict::Uuid& id, IndexType type) { return fixed(Machine::Cancel{{id, type}}); }
// The number is passed on as asked, so limit(7) and limit(0) leave the clamping to the machine.
auto limit(int n) { return fixed(Machine::Limit{n}); }
auto pause() { return fixed(Machine::Pause{}); }
auto resume() { return fixed(Machine::Resume{}); }
// Needed only where a pump arrives by itself, as in the closing phase; play() reduces the pumps
// that other events ask for.
auto pump() { return fixed(Machine::Pump{}); }
auto close() { return fixed(Machine::Close{}); }
// The token is looked up when the step is played. The capture by value copies the identifier
// behind the reference, so the closure can outlive the call that made it.
std::function<Event(const State&)> finished(const dict::Uuid& id, IndexType type, Outcome outcome) {
  return [=](const State& state) -> Event { return Machine::Finished{workerOf(state, {id, type}), outcome}; };
}
// A fraction of nullopt is a valid report: it takes a running worker from "@0.50" back to no
// fraction.
std::function<Event(const State&)> progress(const dict::Uuid& id, IndexType type, std::optional<double> fraction) {
  return [=](const State& state) -> Event { return Machine::ProgressMade{workerOf(state, {id, type}), fraction}; };
}
// The random token matches no worker, so the expected effect is "none" and the state must stay as
// it was.
auto finishedByStranger() { return fixed(Machine::Finished{runtime::Uuid::random(), Outcome::success}); }
auto progressOfStranger() { return fixed(Machine::ProgressMade{runtime::Uuid::random(), 0.5}); }

// Turns tokens into names through the state after the step, because the effect itself carries only
// tokens. A token must be absent before and present after, which ties each start to a newly
// recorded worker. An empty result means no starts, and play() words that as "none" or a bare
// "pump".
std::string describe(const State& before, const EffectShape& shape, const State& after) {
  std::vector<std::string> started;
  for (const auto& token : shape.started) {
    auto found = after.pool.workers.find(token);
    EXPECT_TRUE(found != after.pool.workers.end() && !before.pool.workers.contains(token))
        << "a started worker is new in the state";
    // The expectation above does not stop the function, so the iterator is tested again before it
    // is dereferenced.
    if (found != after.pool.workers.end()) started.push_back(name(found->second.unit));
  }
  if (started.empty()) return "";
  return fmt::format("start {}", fmt::join(started, " "));
}

// Plays one scenario from a fresh open state. Each step is reduced, its pump too if it asked for
// one, and only then are state and effect compared. The expected state is therefore the one after
// the pump: enqueueing A.body on an idle queue already shows it running.
void play(const Scenario& scenario) {
  const Machine queue = machine();
  State state = State::open();
  int number = 0;
  for (const auto& step : scenario.steps) {
    SCOPED_TRACE(fmt::format("{}, step {}", scenario.name, ++number));
    // reduce() changes the state in place, so a copy is needed both to work out the event and to
    // tell new workers from old ones.
    const State before = state;
    EffectShape shape;
    collect(queue.reduce(state, step.event(before)), shape);
    std::string effect;
    if (shape.pump) {
      // An event either asks for a pump or starts workers, not both. A violation leaves play(), so
      // the rest of this scenario is skipped.
      ASSERT_TRUE(shape.started.empty());
      // Starts made by the pump are judged against the state just before it, not against the state
      // before the event.
      const State beforePump = state;
      EffectShape pumped;
      collect(queue.reduce(state, Machine::Pump{}), pumped);
      // If a pump could ask for another one, reducing it once would not be enough and the expected
      // state would be an unfinished one.
      EXPECT_FALSE(pumped.pump) << "a pump never pumps again";
      std::string starts = describe(beforePump, pumped, state);
      effect = starts.empty() ? "pump" : "pump, " + starts;
    } else {
      effect = describe(before, shape, state);
      if (effect.empty()) effect = "none";
    }
    EXPECT_EQ(render(state), step.state);
    EXPECT_EQ(effect, step.effect);
  }
}

constexpr auto body = IndexType::body;
constexpr auto fuzzy = IndexType::fuzzy;
constexpr auto fullText = IndexType::fullText;

// In the tables a running unit is also listed as pending until its worker finishes. Pause moves
// the worker to stopping and leaves the unit pending, so resume can start it again; cancel removes
// the unit, while the stopping worker goes on holding its slot and its dictionary.
TEST(IndexQueueMachine, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"type priority, one build per dictionary",
       {
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 1",
            "pump, start A.body"},
           {enqueue(kA, fuzzy), "open | pending A.body A.fuzzy | running A.body | stopping - | failed - | limit 1",
            "pump"},
           {enqueue(kB, body),
            "open | pending A.body A.fuzzy B.body | running A.body | stopping - | failed - | limit 1", "pump"},
           // B.body came after A.fuzzy but a body index goes first.
           {finished(kA, body, Outcome::success),
            "open | pending A.fuzzy B.body | running B.body | stopping - | failed - | limit 1", "pump, start B.body"},
           {finished(kB, body, Outcome::success),
            "open | pending A.fuzzy | running A.fuzzy | stopping - | failed - | limit 1", "pump, start A.fuzzy"},
       }},
      {"limit 3 runs one build per dictionary",
       {
           {limit(3), "open | pending - | running - | stopping - | failed - | limit 3", "pump"},
           {enqueue(kA, fullText), "open | pending A.fullText | running A.fullText | stopping - | failed - | limit 3",
            "pump, start A.fullText"},
           {enqueue(kA, fuzzy),
            "open | pending A.fullText A.fuzzy | running A.fullText | stopping - | failed - | limit 3", "pump"},
           {enqueue(kB, fullText),
            "open | pending A.fullText A.fuzzy B.fullText | running A.fullText B.fullText | stopping - | failed - | "
            "limit 3",
            "pump, start B.fullText"},
           // The fuzzy index of A waits for A's full-text build, not for a free slot.
           {finished(kA, fullText, Outcome::success),
            "open | pending A.fuzzy B.fullText | running A.fuzzy B.fullText | stopping - | failed - | limit 3",
            "pump, start A.fuzzy"},
       }},
      {"several starts in one pump, in priority then arrival order",
       {
           {pause(), "open | pending - | running - | stopping - | failed - | limit 1 | paused", "pump"},
           {enqueue(kA, fullText), "open | pending A.fullText | running - | stopping - | failed - | limit 1 | paused",
            "pump"},
           {enqueue(kB, fuzzy),
            "open | pending A.fullText B.fuzzy | running - | stopping - | failed - | limit 1 | paused", "pump"},
           {enqueue(kC, body),
            "open | pending A.fullText B.fuzzy C.body | running - | stopping - | failed - | limit 1 | paused", "pump"},
           {limit(3),
            "open | pending A.fullText B.fuzzy C.body | running - | stopping - | failed - | limit 3 | paused", "pump"},
           {resume(),
            "open | pending A.fullText B.fuzzy C.body | running A.fullText B.fuzzy C.body | stopping - | failed - | "
            "limit 3",
            "pump, start C.body B.fuzzy A.fullText"},
       }},
      {"enqueue of a queued or running unit changes nothing",
       {
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 1",
            "pump, start A.body"},
           {enqueue(kB, body), "open | pending A.body B.body | running A.body | stopping - | failed - | limit 1",
            "pump"},
           {enqueue(kA, body), "open | pending A.body B.body | running A.body | stopping - | failed - | limit 1",
            "none"},
           {enqueue(kB, body), "open | pending A.body B.body | running A.body | stopping - | failed - | limit 1",
            "none"},
       }},
      {"the limit is clamped, and lowering it stops nobody",
       {
           {limit(7), "open | pending - | running - | stopping - | failed - | limit 3", "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 3",
            "pump, start A.body"},
           {enqueue(kB, body), "open | pending A.body B.body | running A.body B.body | stopping - | failed - | limit 3",
            "pump, start B.body"},
           {enqueue(kC, body),
            "open | pending A.body B.body C.body | running A.body B.body C.body | stopping - | failed - | limit 3",
            "pump, start C.body"},
           {limit(0),
            "open | pending A.body B.body C.body | running A.body B.body C.body | stopping - | failed - | limit 1",
            "pump"},
           {enqueue(kD, body),
            "open | pending A.body B.body C.body D.body | running A.body B.body C.body | stopping - | failed - | "
            "limit 1",
            "pump"},
           {finished(kA, body, Outcome::success),
            "open | pending B.body C.body D.body | running B.body C.body | stopping - | failed - | limit 1", "pump"},
           {finished(kB, body, Outcome::success),
            "open | pending C.body D.body | running C.body | stopping - | failed - | limit 1", "pump"},
           {finished(kC, body, Outcome::success),
            "open | pending D.body | running D.body | stopping - | failed - | limit 1", "pump, start D.body"},
       }},
      {"pause keeps running units pending and resume starts them again",
       {
           {limit(2), "open | pending - | running - | stopping - | failed - | limit 2", "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 2",
            "pump, start A.body"},
           {enqueue(kB, fuzzy), "open | pending A.body B.fuzzy | running A.body B.fuzzy | stopping - | failed - | limit 2",
            "pump, start B.fuzzy"},
           {progress(kA, body, 0.25),
            "open | pending A.body B.fuzzy | running A.body@0.25 B.fuzzy | stopping - | failed - | limit 2", "none"},
           {pause(), "open | pending A.body B.fuzzy | running - | stopping A.body B.fuzzy | failed - | limit 2 | paused",
            "pump"},
           // Whatever a stopped worker's outcome, its unit stays and no mark is set.
           {finished(kA, body, Outcome::failed),
            "open | pending A.body B.fuzzy | running - | stopping B.fuzzy | failed - | limit 2 | paused", "pump"},
           {enqueue(kC, body),
            "open | pending A.body B.fuzzy C.body | running - | stopping B.fuzzy | failed - | limit 2 | paused", "pump"},
           {finished(kB, fuzzy, Outcome::success),
            "open | pending A.body B.fuzzy C.body | running - | stopping - | failed - | limit 2 | paused", "pump"},
           {pause(), "open | pending A.body B.fuzzy C.body | running - | stopping - | failed - | limit 2 | paused",
            "pump"},
           {resume(),
            "open | pending A.body B.fuzzy C.body | running A.body C.body | stopping - | failed - | limit 2",
            "pump, start A.body C.body"},
           {resume(),
            "open | pending A.body B.fuzzy C.body | running A.body C.body | stopping - | failed - | limit 2", "pump"},
       }},
      {"cancel of a waiting and of a running unit",
       {
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 1",
            "pump, start A.body"},
           {enqueue(kB, body), "open | pending A.body B.body | running A.body | stopping - | failed - | limit 1",
            "pump"},
           {cancel(kB, body), "open | pending A.body | running A.body | stopping - | failed - | limit 1", "pump"},
           {cancel(kA, body), "open | pending - | running - | stopping A.body | failed - | limit 1", "pump"},
           // The stopping worker keeps its slot until it has finished.
           {enqueue(kC, body), "open | pending C.body | running - | stopping A.body | failed - | limit 1", "pump"},
           {cancel(kA, body), "open | pending C.body | running - | stopping A.body | failed - | limit 1", "pump"},
           {cancel(kD, fuzzy), "open | pending C.body | running - | stopping A.body | failed - | limit 1", "pump"},
           {finished(kA, body, Outcome::cancelled),
            "open | pending C.body | running C.body | stopping - | failed - | limit 1", "pump, start C.body"},
       }},
      {"a stopped unit enqueued again waits for its old worker",
       {
           {limit(2), "open | pending - | running - | stopping - | failed - | limit 2", "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 2",
            "pump, start A.body"},
           {cancel(kA, body), "open | pending - | running - | stopping A.body | failed - | limit 2", "pump"},
           {enqueue(kA, body), "open | pending A.body | running - | stopping A.body | failed - | limit 2", "pump"},
           {finished(kA, body, Outcome::cancelled),
            "open | pending A.body | running A.body | stopping - | failed - | limit 2", "pump, start A.body"},
       }},
      {"outcomes of running workers and the failure marks",
       {
           {enqueue(kA, fuzzy), "open | pending A.fuzzy | running A.fuzzy | stopping - | failed - | limit 1",
            "pump, start A.fuzzy"},
           {finished(kA, fuzzy, Outcome::failed), "open | pending - | running - | stopping - | failed A{Fuzzy} | limit 1",
            "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed A{Fuzzy} | limit 1",
            "pump, start A.body"},
           // A cancelled running build stays queued and starts again with a new worker.
           {finished(kA, body, Outcome::cancelled),
            "open | pending A.body | running A.body | stopping - | failed A{Fuzzy} | limit 1", "pump, start A.body"},
           {finished(kA, body, Outcome::failed),
            "open | pending - | running - | stopping - | failed A{Body,Fuzzy} | limit 1", "pump"},
           // Enqueueing clears the mark; the emptied set stays.
           {enqueue(kA, fuzzy), "open | pending A.fuzzy | running A.fuzzy | stopping - | failed A{Body} | limit 1",
            "pump, start A.fuzzy"},
           {cancel(kA, body), "open | pending A.fuzzy | running A.fuzzy | stopping - | failed A{Body} | limit 1",
            "pump"},
           {finished(kA, fuzzy, Outcome::success),
            "open | pending - | running - | stopping - | failed A{Body} | limit 1", "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed A{} | limit 1",
            "pump, start A.body"},
           {finished(kA, body, Outcome::success), "open | pending - | running - | stopping - | failed A{} | limit 1",
            "pump"},
       }},
      {"progress and finish of workers that are not running",
       {
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 1",
            "pump, start A.body"},
           {progress(kA, body, 0.5), "open | pending A.body | running A.body@0.50 | stopping - | failed - | limit 1",
            "none"},
           {progress(kA, body, std::nullopt),
            "open | pending A.body | running A.body | stopping - | failed - | limit 1", "none"},
           {progressOfStranger(), "open | pending A.body | running A.body | stopping - | failed - | limit 1", "none"},
           {finishedByStranger(), "open | pending A.body | running A.body | stopping - | failed - | limit 1", "none"},
           {cancel(kA, body), "open | pending - | running - | stopping A.body | failed - | limit 1", "pump"},
           {progress(kA, body, 0.75), "open | pending - | running - | stopping A.body | failed - | limit 1", "none"},
       }},
      {"close without workers",
       {
           {limit(2), "open | pending - | running - | stopping - | failed - | limit 2", "pump"},
           {close(), "closed", "none"},
           {enqueue(kA, body), "closed", "none"},
           {resume(), "closed", "none"},
           {limit(3), "closed", "none"},
           {finishedByStranger(), "closed", "none"},
       }},
      {"close with workers winds down",
       {
           {limit(2), "open | pending - | running - | stopping - | failed - | limit 2", "pump"},
           {enqueue(kA, body), "open | pending A.body | running A.body | stopping - | failed - | limit 2",
            "pump, start A.body"},
           {enqueue(kB, fuzzy), "open | pending A.body B.fuzzy | running A.body B.fuzzy | stopping - | failed - | limit 2",
            "pump, start B.fuzzy"},
           {enqueue(kC, body),
            "open | pending A.body B.fuzzy C.body | running A.body B.fuzzy | stopping - | failed - | limit 2", "pump"},
           {finished(kA, body, Outcome::failed),
            "open | pending B.fuzzy C.body | running B.fuzzy C.body | stopping - | failed A{Body} | limit 2",
            "pump, start C.body"},
           {pause(),
            "open | pending B.fuzzy C.body | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused",
            "pump"},
           {close(), "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused",
            "none"},
           {enqueue(kD, body),
            "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused", "none"},
           {pump(), "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused",
            "none"},
           {resume(), "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused",
            "none"},
           {close(), "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused",
            "none"},
           {progress(kB, fuzzy, 0.5),
            "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused", "none"},
           {finishedByStranger(),
            "closing | pending - | running - | stopping B.fuzzy C.body | failed A{Body} | limit 2 | paused", "none"},
           {finished(kB, fuzzy, Outcome::failed),
            "closing | pending - | running - | stopping C.body | failed A{Body} | limit 2 | paused", "none"},
           {finished(kC, body, Outcome::success), "closed", "none"},
           {enqueue(kA, body), "closed", "none"},
       }},
  };
  // An assertion that ends one scenario returns from play() only, so the remaining scenarios still
  // run.
  for (const auto& scenario : scenarios) play(scenario);
}

TEST(IndexQueueMachine, LimitIsKeptWithinOneToThree) {
  // The pairs cover each allowed value, the neighbours 0 and 4 on both sides, and the ends of int,
  // where a clamp that did arithmetic first could overflow.
  const std::vector<std::pair<int, int>> cases = {{INT_MIN, 1}, {-4, 1}, {0, 1}, {1, 1}, {2, 2},
                                                  {3, 3},       {4, 3},  {7, 3}, {INT_MAX, 3}};
  const Machine queue = machine();
  for (const auto& [asked, kept] : cases) {
    // A new state for each case, so a limit kept from the previous one cannot make the check pass.
    State state = State::open();
    queue.reduce(state, Machine::Limit{asked});
    EXPECT_EQ(state.pool.limit, kept) << "limit(" << asked << ")";
  }
}

TEST(IndexQueueMachine, NeverMoreWorkersThanTheLimitNorTwoPerDictionary) {
  // Many units of few dictionaries, finished in a scrambled order under changing limits.
  const Machine queue = machine();
  State state = State::open();
  const std::vector<dict::Uuid> ids = {kA, kB, kC, kD};
  // Reduces one event and its pump, then checks the invariants. An assertion in here leaves the
  // lambda, not the test.
  auto settle = [&](const Event& event) {
    EffectShape shape;
    collect(queue.reduce(state, event), shape);
    if (shape.pump) queue.reduce(state, Machine::Pump{});
    // Compared with the fixed maximum and not with the current limit, because lowering the limit
    // lets the surplus workers finish.
    ASSERT_LE(state.pool.workers.size(), static_cast<std::size_t>(Machine::kMaxWorkers));
    std::set<dict::Uuid> busy;
    // insert() reports false for a dictionary already seen, which means two workers share it.
    for (const auto& [token, worker] : state.pool.workers) {
      EXPECT_TRUE(busy.insert(worker.unit.dictionaryID).second) << "two workers for " << letter(worker.unit.dictionaryID);
    }
  };
  for (const auto& id : ids) {
    for (IndexType type : library::kAllIndexTypes) settle(Machine::Enqueue{{id, type}});
  }
  // Matches the limit an open state begins with; it has to follow each Limit event, since the
  // bound below is computed from it.
  int limitNow = 1;
  unsigned step = 0;
  while (!state.pool.pending.empty()) {
    ++step;
    if (step % 3 == 0) {
      // Stays within 1 to 3, so clamping never makes the machine's limit differ from limitNow.
      // Step 3 gives 1 + 3 % 3 = 1, step 6 gives 2, step 9 gives 1 + 4 % 3 = 2, step 12 gives 3
      // and step 15 gives 1; then the pattern repeats.
      limitNow = 1 + static_cast<int>(step % 5) % 3;
      settle(Machine::Limit{limitNow});
    }
    // The queue is not paused and its limit is at least 1, so waiting units must have a worker
    // ahead of them. It also protects the next lines from a modulo by zero and from an empty map.
    ASSERT_FALSE(state.pool.workers.empty()) << "pending units but nothing runs";
    // Workers above the current limit were started under a higher one; none is added meanwhile.
    const auto victim = std::next(state.pool.workers.begin(), static_cast<long>(step % state.pool.workers.size()));
    // Every fourth step cancels, and that test comes first, so step 28 is cancelled although 7
    // divides it too. A cancelled unit stays pending and is built again; success and failure both
    // remove it. Three of four steps therefore shorten the queue: 12 units would be gone at step
    // 15.
    const Outcome outcome = step % 4 == 0 ? Outcome::cancelled : (step % 7 == 0 ? Outcome::failed : Outcome::success);
    // Counted after a possible change of limit, because the pump that follows it may have started
    // workers already.
    const std::size_t before = state.pool.workers.size();
    // The finished worker leaves the map during this call, so victim must not be used after it.
    settle(Machine::Finished{victim->first, outcome});
    // One worker has gone, and the pump may refill only up to the limit. With 3 workers and a
    // limit of 1 at most 2 remain; with 1 worker and a limit of 3 there may be 3. The subtraction
    // cannot wrap, since the map was not empty.
    EXPECT_TRUE(state.pool.workers.size() <= std::max<std::size_t>(before - 1, static_cast<std::size_t>(limitNow)));
    // Ends the test if units stop leaving the queue, which would otherwise loop forever.
    ASSERT_LT(step, 200u);
  }
  // Running units count as pending until they finish, so an empty queue must leave no worker
  // behind.
  EXPECT_TRUE(state.pool.workers.empty());
}

}  // namespace
}  // namespace tarnwick::indexing
