// The request machine's reduce step, case by case (the runtime with real tasks is in async/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/lookup_request_machine.h"
#include "lookup_fixtures.h"

namespace tarnwick::lookup {
namespace {

using M = LookupRequestMachine;

// The outcomes the table tells apart, so that a row can name its effect with one word and leave
// the details to whatItDoes.
enum class Does { nothing, startsLookup, cancelsLookup };

// Sorts an effect into one of the outcomes and checks its details on the way. The checks are
// non-fatal, so a wrong detail is reported and the row's own comparison still runs.
Does whatItDoes(const runtime::Effect<M::Event>& effect) {
  const auto& op = effect.operation();
  if (const auto* run = std::get_if<runtime::Effect<M::Event>::Run>(&op)) {
    // The identifier is tested for presence before it is read. Starting and cancelling must use
    // the same one, or a cancel would not reach the look-up that was started.
    EXPECT_TRUE(run->id && *run->id == runtime::EffectID(std::string(M::kLookupEffectID)));
    EXPECT_TRUE(run->cancelInFlight);
    return Does::startsLookup;
  }
  if (const auto* cancel = std::get_if<runtime::Effect<M::Event>::Cancel>(&op)) {
    EXPECT_EQ(cancel->id, runtime::EffectID(std::string(M::kLookupEffectID)));
    return Does::cancelsLookup;
  }
  // Whatever is neither a run nor a cancel has to be the empty operation; another kind fails here
  // instead of passing as nothing.
  EXPECT_TRUE(std::holds_alternative<runtime::Effect<M::Event>::None>(op));
  return Does::nothing;
}

TEST(LookupRequestMachine, ReduceTable) {
  // Made once and reused across the rows: each call of make gives a request unequal to the others,
  // so the expected states must hold these very values.
  const M::Request a = M::Request::make("dog", M::Headword{});
  const M::Request b = M::Request::make("cat", M::CrossReference{true, "A", dict::Uuid::random()});
  const Entries found(EntryList{testing::entry("dog")});
  // Invalidate carries the identifier the new idle state must take. Keeping it apart from oldIdle
  // lets the rows show both a replaced identifier and a kept one.
  const dict::Uuid fresh = dict::Uuid::random();
  const dict::Uuid oldIdle = dict::Uuid::random();

  struct Case {
    std::string name;
    M::State from;
    M::Event event;
    M::State to;
    Does does;
  };
  // A completion counts only while the request with its identifier is running: with b running,
  // Finished for a.id leaves Running{b} and the late entries are dropped. Completed{a} likewise
  // ignores a second, empty answer for a. Closed is final: the four kinds of event leave it as it
  // is and have no effect, so even a second close cancels nothing.
  const std::vector<Case> cases{
      {"submit from idle", M::Idle{oldIdle}, M::Submit{a}, M::Running{a}, Does::startsLookup},
      {"submit replaces running", M::Running{a}, M::Submit{b}, M::Running{b}, Does::startsLookup},
      {"submit after completed", M::Completed{a, found}, M::Submit{b}, M::Running{b}, Does::startsLookup},
      {"completion of the running request", M::Running{a}, M::Finished{a.id, found}, M::Completed{a, found},
       Does::nothing},
      {"nothing found still completes", M::Running{a}, M::Finished{a.id, {}}, M::Completed{a, {}}, Does::nothing},
      {"stale completion while another runs", M::Running{b}, M::Finished{a.id, found}, M::Running{b},
       Does::nothing},
      {"completion while idle", M::Idle{oldIdle}, M::Finished{a.id, found}, M::Idle{oldIdle}, Does::nothing},
      {"completion after completed", M::Completed{a, found}, M::Finished{a.id, {}}, M::Completed{a, found},
       Does::nothing},
      {"invalidate idle", M::Idle{oldIdle}, M::Invalidate{fresh}, M::Idle{fresh}, Does::cancelsLookup},
      {"invalidate running", M::Running{a}, M::Invalidate{fresh}, M::Idle{fresh}, Does::cancelsLookup},
      {"invalidate drops results", M::Completed{a, found}, M::Invalidate{fresh}, M::Idle{fresh},
       Does::cancelsLookup},
      {"close running", M::Running{a}, M::Close{}, M::Closed{}, Does::cancelsLookup},
      {"close idle", M::Idle{oldIdle}, M::Close{}, M::Closed{}, Does::cancelsLookup},
      {"submit after close", M::Closed{}, M::Submit{a}, M::Closed{}, Does::nothing},
      {"completion after close", M::Closed{}, M::Finished{a.id, found}, M::Closed{}, Does::nothing},
      {"invalidate after close", M::Closed{}, M::Invalidate{fresh}, M::Closed{}, Does::nothing},
      {"second close", M::Closed{}, M::Close{}, M::Closed{}, Does::nothing},
  };
  // The look-up function is a stub, since this test only inspects the effects and never runs them.
  const M machine([](const M::Request&, std::stop_token) { return Entries{}; });
  for (const Case& c : cases) {
    // reduce changes the state in place and returns the effect, so it works on a copy and c.from
    // stays as written.
    M::State state = c.from;
    const auto effect = machine.reduce(state, c.event);
    EXPECT_EQ(state, c.to) << c.name;
    EXPECT_EQ(whatItDoes(effect), c.does) << c.name;
  }
}

TEST(LookupRequestMachine, RequestsCompareByValueWithEntryPayloads) {
  const auto shown = std::make_shared<const dict::DictionaryEntry>(testing::entry("dog"));
  // Equal content behind another pointer: the comparison has to look at the entries, not at their
  // addresses.
  const auto same = std::make_shared<const dict::DictionaryEntry>(testing::entry("dog"));
  const auto other = std::make_shared<const dict::DictionaryEntry>(testing::entry("dog", "B"));
  EXPECT_EQ((M::Refresh{shown, false}), (M::Refresh{same, false}));
  EXPECT_NE((M::Refresh{shown, false}), (M::Refresh{other, false}));
  // A missing entry differs from a present one, so the comparison must cope with null on one side.
  EXPECT_NE((M::Refresh{shown, false}), (M::Refresh{nullptr, false}));
  EXPECT_NE((M::Refresh{shown, false}), (M::Refresh{shown, true}));
  // Two requests for the same query are different requests.
  EXPECT_NE(M::Request::make("dog", M::Headword{}), M::Request::make("dog", M::Headword{}));
}

}  // namespace
}  // namespace tarnwick::lookup
