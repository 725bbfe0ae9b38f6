// The reducer's whole table: every event in every status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lookup/lookup_state.h"

namespace tarnwick::lookup {
namespace {

// The statuses each row is run against. The payloads "dog" and "broken file" occur in no event of
// the table, so a step that keeps an old payload where a new one is due, or the other way round,
// can't compare equal by chance.
const std::vector<LookupState>& allStates() {
  static const std::vector<LookupState> states{Searching{"dog"}, Failed{"broken file"}, Bootstrapping{}, Ready{}};
  return states;
}

// One event with its expected outcome. The expectation is a function of the status because many
// events leave the status as it was, so a single row can serve all of them.
struct Row {
  std::string name;
  LookupEvent event;
  // The expected step for a given status.
  std::function<LookupStep(const LookupState&)> expected;
};

// For events that must not touch the status: the step repeats the given one, payload included, and
// only the effect is new.
LookupStep unchangedWith(const LookupState& s, LookupEffect e) { return LookupStep{s, std::move(e)}; }

std::vector<Row> table() {
  // A random identifier will do, since no expected step mentions it: the effects of selecting or
  // removing are built without a payload.
  const dict::Uuid id = dict::Uuid::random();
  return {
      {"historyStoreFailed", event::HistoryStoreFailed{"no store"},
       [](const LookupState& s) { return unchangedWith(s, effect::ShowError{"no store"}); }},
      {"loadFailed", event::LoadFailed{"/tmp/x.dsl", "cannot read"},
       [](const LookupState&) { return LookupStep{Failed{"cannot read"}, effect::ShowError{"cannot read"}}; }},
      {"queryEdited", event::QueryEdited{" ca"},
       [](const LookupState& s) { return unchangedWith(s, effect::ComputeSuggestions{" ca"}); }},
      {"searchSubmitted", event::SearchSubmitted{"cat"},
       [](const LookupState&) { return LookupStep{Searching{"cat"}, effect::PerformSearch{"cat"}}; }},
      {"searchSubmittedEmpty", event::SearchSubmitted{""},
       [](const LookupState&) { return LookupStep{Searching{""}, effect::PerformSearch{""}}; }},
      // Another query and a count of 0 still end a search: only the status's case counts.
      {"searchCompleted", event::SearchCompleted{"other", 0},
       [](const LookupState& s) {
         // From Searching{"dog"} the completion for "other" gives Ready and a history write,
         // although neither the word nor the count fits.
         if (std::holds_alternative<Searching>(s)) return LookupStep{Ready{}, effect::PersistHistory{}};
         // In the other statuses a late completion changes nothing: Failed{"broken file"} stays as
         // it is, and no history is written.
         return unchangedWith(s, effect::None{});
       }},
      {"resultSelected", event::ResultSelected{id},
       [](const LookupState& s) { return unchangedWith(s, effect::PersistSelectedEntry{}); }},
      {"crossReferenceTapped", event::CrossReferenceTapped{"bark", true},
       [](const LookupState&) {
         // The word goes into both the new status and the effect, while the flag goes only into
         // the effect. This row and the next differ in that flag alone, so a reducer that fixed it
         // to one value would fail one of them.
         return LookupStep{Searching{"bark"}, effect::PerformCrossReferenceSearch{"bark", true}};
       }},
      {"crossReferenceTappedPlain", event::CrossReferenceTapped{"bark", false},
       [](const LookupState&) {
         return LookupStep{Searching{"bark"}, effect::PerformCrossReferenceSearch{"bark", false}};
       }},
      {"dictionaryToggled", event::DictionaryToggled{id, true},
       [](const LookupState& s) { return unchangedWith(s, effect::None{}); }},
      {"dictionaryRemoved", event::DictionaryRemoved{id},
       [](const LookupState& s) { return unchangedWith(s, effect::PersistHistory{}); }},
      {"launched", event::Launched{},
       [](const LookupState&) { return LookupStep{Bootstrapping{}, effect::OpenHistoryStore{}}; }},
      {"historyStoreReady", event::HistoryStoreReady{},
       [](const LookupState& s) { return unchangedWith(s, effect::LoadAllPrepicked{}); }},
      {"prepickedLoadFinished", event::PrepickedLoadFinished{},
       [](const LookupState& s) { return unchangedWith(s, effect::RestoreHistory{}); }},
      {"singleDictionaryLoaded", event::SingleDictionaryLoaded{},
       [](const LookupState& s) { return unchangedWith(s, effect::None{}); }},
      // The reducer itself has no guard: a running search is ended too.
      {"historyRestored", event::HistoryRestored{},
       [](const LookupState&) { return LookupStep{Ready{}, effect::None{}}; }},
      {"linkOptionChosen", event::LinkOptionChosen{},
       [](const LookupState& s) { return unchangedWith(s, effect::PersistHistory{}); }},
      {"clearAllRequested", event::ClearAllRequested{},
       [](const LookupState& s) { return unchangedWith(s, effect::PersistHistory{}); }},
  };
}

// Runs the full product of rows and statuses, 18 by 4, after checking that no event was forgotten.
TEST(LookupReducer, EveryEventInEveryStatus) {
  const std::vector<Row> rows = table();
  // Every case of the event enumeration has a row.
  std::vector<bool> covered(std::variant_size_v<LookupEvent>, false);
  // Rows are matched to event types by variant index, so several rows may share one type, as the
  // two submitted searches do. An alternative added to LookupEvent without a row leaves its slot
  // false and fails below.
  for (const Row& row : rows) covered[row.event.index()] = true;
  // A non-fatal check, so one run names all the missing indexes.
  for (std::size_t i = 0; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << "event case " << i << " has no row";

  for (const Row& row : rows) {
    for (const LookupState& state : allStates()) {
      // Each pair starts from the untouched shared status, and no result is fed into the next
      // call, so the order of the rows doesn't matter.
      const LookupStep actual = LookupReducer::reduce(state, row.event);
      const LookupStep expected = row.expected(state);
      // Compares status and effect together. The message prints both sides of both, because the
      // loops would otherwise hide which pair failed.
      EXPECT_EQ(actual, expected) << row.name << " in " << describe(state) << ": got " << describe(actual.state)
                                  << " / " << describe(actual.effect) << ", want " << describe(expected.state)
                                  << " / " << describe(expected.effect);
    }
  }
}

}  // namespace
}  // namespace tarnwick::lookup
