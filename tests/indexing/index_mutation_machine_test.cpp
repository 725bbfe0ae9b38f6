// The mutation machine's reduce step over its events and states: what the state becomes and
// which effect (a run under the unit with cancel-in-flight, a cancel by unit, nothing) it asks
// for.
#include "indexing/index_mutation_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::indexing {
namespace {

using M = IndexMutationMachine;
using Effect = runtime::Effect<M::Event>;

// Random but fixed for the whole run. describe() prints "A." for kA and "B." for any other id.
const dict::Uuid kA = dict::Uuid::random();
const dict::Uuid kB = dict::Uuid::random();
const IndexUnit kABody{kA, library::IndexType::body};
const IndexUnit kAFuzzy{kA, library::IndexType::fuzzy};
const IndexUnit kAFull{kA, library::IndexType::fullText};

// Each call draws a new id, so two requests for the same unit are different requests, even with
// the same kind.
M::Request request(IndexUnit unit, M::Kind kind = M::Remove{false}) { return M::Request{unit, dict::Uuid::random(), kind}; }

// The effect as text: "run(unit,cif)", "cancel(unit)", "none", "merge[...]" — units by type name.
std::string describe(const Effect& effect) {
  return std::visit(
      [](const auto& op) -> std::string {
        using Op = std::decay_t<decltype(op)>;
        auto unitName = [](const runtime::EffectID& id) -> std::string {
          // The pointer is null when the id holds something other than an IndexUnit; the "?" then
          // makes the comparison fail with a readable text instead of crashing.
          const IndexUnit* unit = id.get<IndexUnit>();
          if (!unit) return "?";
          return std::string(unit->dictionaryID == kA ? "A." : "B.") + std::string(library::rawValue(unit->type));
        };
        if constexpr (std::is_same_v<Op, Effect::Run>) {
          return "run(" + (op.id ? unitName(*op.id) : std::string("-")) + (op.cancelInFlight ? ",cif)" : ")");
        } else if constexpr (std::is_same_v<Op, Effect::Cancel>) {
          return "cancel(" + unitName(op.id) + ")";
        } else if constexpr (std::is_same_v<Op, Effect::Merge>) {
          std::vector<std::string> parts;
          for (const auto& child : op.effects) parts.push_back(describe(child));
          std::sort(parts.begin(), parts.end());  // the order of cancels at close is not defined
          std::string text = "merge[";
          for (const auto& part : parts) text += part + ";";
          return text + "]";
        } else if constexpr (std::is_same_v<Op, Effect::None>) {
          return "none";
        } else {
          // No row expects this text, so an operation of a kind not handled above fails its case.
          return "other";
        }
      },
      effect.operation());
}

TEST(IndexMutationMachine, TransitionTable) {
  // The work function finishes at once, but the test only describes the effects and never runs
  // them, so its behaviour plays no part in the results.
  const M machine([](const M::Request&, std::function<void()> done) { done(); });
  // r1 and r2 share a unit and differ in id, which lets the table tell a replaced request from the
  // one in force.
  const M::Request r1 = request(kABody);
  const M::Request r2 = request(kABody);
  const M::Request r1Again{kABody, r1.id, M::Adopt{}};  // same unit and id, another kind
  const M::Request rf = request(kAFuzzy, M::Adopt{});
  const M::Request rt = request(kAFull, M::RemoveDictionary{});
  struct Case {
    const char* name;
    M::State before;
    M::Event event;
    M::State after;
    std::string effect;
  };
  // A completion removes a request only if the whole request matches. With r2 in force,
  // Completed{r1} leaves r2 alone, so a late finish of replaced work cannot drop its successor;
  // r1Again shows that an equal id is not enough. An invalidate asks for a cancel even with no
  // request stored. Closed is final: each later event leaves it as it is and gives no effect.
  const std::vector<Case> cases = {
      {"submit into empty", M::Requests{}, M::Submit{r1}, M::Requests{{kABody, r1}}, "run(A.Body,cif)"},
      {"submit replaces the unit's request", M::Requests{{kABody, r1}}, M::Submit{r2}, M::Requests{{kABody, r2}},
       "run(A.Body,cif)"},
      {"other units stay", M::Requests{{kABody, r1}}, M::Submit{rf}, M::Requests{{kABody, r1}, {kAFuzzy, rf}},
       "run(A.Fuzzy,cif)"},
      {"invalidate withdraws", M::Requests{{kABody, r1}, {kAFuzzy, rf}}, M::Invalidate{kABody},
       M::Requests{{kAFuzzy, rf}}, "cancel(A.Body)"},
      {"invalidate without request still cancels", M::Requests{}, M::Invalidate{kABody}, M::Requests{},
       "cancel(A.Body)"},
      {"completed removes its own request", M::Requests{{kABody, r2}}, M::Completed{r2}, M::Requests{}, "none"},
      {"completed of a replaced request keeps the newer", M::Requests{{kABody, r2}}, M::Completed{r1},
       M::Requests{{kABody, r2}}, "none"},
      {"completed with same id, other kind, changes nothing", M::Requests{{kABody, r1}}, M::Completed{r1Again},
       M::Requests{{kABody, r1}}, "none"},
      {"close cancels every unit in force", M::Requests{{kABody, r1}, {kAFull, rt}}, M::Close{}, M::Closed{},
       "merge[cancel(A.Body);cancel(A.Full text);]"},
      {"close with nothing in force", M::Requests{}, M::Close{}, M::Closed{}, "none"},
      {"closed ignores submit", M::Closed{}, M::Submit{r1}, M::Closed{}, "none"},
      {"closed ignores invalidate", M::Closed{}, M::Invalidate{kABody}, M::Closed{}, "none"},
      {"closed ignores completed", M::Closed{}, M::Completed{r1}, M::Closed{}, "none"},
      {"closed ignores close", M::Closed{}, M::Close{}, M::Closed{}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // reduce changes the state in place, so it works on a copy and the table row stays as written.
    M::State state = c.before;
    const Effect effect = machine.reduce(state, c.event);
    EXPECT_EQ(state, c.after);
    EXPECT_EQ(describe(effect), c.effect);
  }
}

TEST(IndexMutationMachine, InForceIsTheCurrencyTest) {
  const M::Request r1 = request(kABody);
  // Same index type but another dictionary: the lookup must go by both parts of the unit, not by
  // the type alone.
  const M::Request other = request(IndexUnit{kB, library::IndexType::body});
  M::State state = M::Requests{{kABody, r1}};
  // An assert rather than an expect, because the next line dereferences the pointer.
  ASSERT_NE(M::inForce(state, kABody), nullptr);
  EXPECT_EQ(*M::inForce(state, kABody), r1);
  EXPECT_EQ(M::inForce(state, other.unit), nullptr);
  EXPECT_FALSE(M::isClosed(state));
  state = M::Closed{};
  // A closed state holds no requests, so the lookup gives null just as for an unknown unit;
  // isClosed tells the two apart.
  EXPECT_EQ(M::inForce(state, kABody), nullptr);
  EXPECT_TRUE(M::isClosed(state));
}

}  // namespace
}  // namespace tarnwick::indexing
