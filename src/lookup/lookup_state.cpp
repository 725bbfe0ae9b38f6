/*
 * Decides, without performing anything, how the look-up screen moves on: one state and one event
 * give the next state and a single effect for the caller to run. Start-up is a chain of such
 * steps: Launched asks for the history store, HistoryStoreReady for the prepicked load,
 * PrepickedLoadFinished for the history, and HistoryRestored ends in Ready. Searches go through
 * Searching and back to Ready. The two describe functions render states and effects as short text.
 */
#include "lookup/lookup_state.h"

#include "base/overloaded.h"

#include <type_traits>

namespace tarnwick::lookup {

namespace {

using base::Overloaded;

}  // namespace

// Leaves both arguments untouched; events that do not move the state return a copy of it in the
// step. SearchCompleted is the one event whose outcome depends on the current state.
LookupStep LookupReducer::reduce(const LookupState& state, const LookupEvent& event) {
  // Each event alternative needs its own lambda, or the visit does not compile. The parameter
  // `event` does not hide the namespace `event`, because a name before :: is looked up among
  // namespaces and types only.
  return std::visit(
      Overloaded{
          [&](const event::HistoryStoreFailed& e) { return LookupStep{state, effect::ShowError{e.message}}; },
          [&](const event::LoadFailed& e) { return LookupStep{Failed{e.message}, effect::ShowError{e.message}}; },
          [&](const event::QueryEdited& e) { return LookupStep{state, effect::ComputeSuggestions{e.text}}; },
          [&](const event::SearchSubmitted& e) {
            // Taken from any state, so submitting "b" during Searching "a" simply gives Searching
            // "b".
            return LookupStep{Searching{e.query}, effect::PerformSearch{e.query}};
          },
          [&](const event::SearchCompleted&) {
            // Only the case of the status counts; the query and count are not compared.
            if (std::holds_alternative<Searching>(state)) return LookupStep{Ready{}, effect::PersistHistory{}};
            // A completion arriving outside Searching, for example after LoadFailed, neither
            // clears the failure nor saves the history.
            return LookupStep{state, effect::None{}};
          },
          [&](const event::ResultSelected&) { return LookupStep{state, effect::PersistSelectedEntry{}}; },
          [&](const event::CrossReferenceTapped& e) {
            // The flag travels in the effect alone; the state is given just the word.
            return LookupStep{Searching{e.word}, effect::PerformCrossReferenceSearch{e.word, e.forceMenu}};
          },
          [&](const event::DictionaryToggled&) { return LookupStep{state, effect::None{}}; },
          [&](const event::DictionaryRemoved&) { return LookupStep{state, effect::PersistHistory{}}; },
          [&](const event::Launched&) { return LookupStep{Bootstrapping{}, effect::OpenHistoryStore{}}; },
          [&](const event::HistoryStoreReady&) { return LookupStep{state, effect::LoadAllPrepicked{}}; },
          [&](const event::PrepickedLoadFinished&) { return LookupStep{state, effect::RestoreHistory{}}; },
          [&](const event::SingleDictionaryLoaded&) { return LookupStep{state, effect::None{}}; },
          [&](const event::HistoryRestored&) { return LookupStep{Ready{}, effect::None{}}; },
          [&](const event::LinkOptionChosen&) { return LookupStep{state, effect::PersistHistory{}}; },
          [&](const event::ClearAllRequested&) { return LookupStep{state, effect::PersistHistory{}}; },
      },
      event);
}

// Text is quoted without escaping, so a query containing quotation marks shows them bare inside
// the outer pair.
std::string describe(const LookupState& state) {
  // std::visit needs the same return type from every lambda, hence std::string around the plain
  // literals here and in the overload below.
  return std::visit(Overloaded{
                        [](const Searching& s) { return "searching(\"" + s.query + "\")"; },
                        [](const Failed& f) { return "failed(\"" + f.message + "\")"; },
                        [](const Bootstrapping&) { return std::string("bootstrapping"); },
                        [](const Ready&) { return std::string("ready"); },
                    },
                    state);
}

std::string describe(const LookupEffect& e) {
  return std::visit(
      Overloaded{
          [](const effect::LoadFile& x) { return "loadFile(" + x.file.string() + ")"; },
          [](const effect::ComputeSuggestions& x) { return "computeSuggestions(\"" + x.text + "\")"; },
          [](const effect::PerformSearch& x) { return "performSearch(\"" + x.query + "\")"; },
          [](const effect::PerformCrossReferenceSearch& x) {
            // The inner parentheses are needed because + binds tighter than ?:. The word "tarn"
            // with the flag set gives performCrossReferenceSearch("tarn", true).
            return "performCrossReferenceSearch(\"" + x.word + "\", " + (x.forceMenu ? "true" : "false") + ")";
          },
          [](const effect::ShowError& x) { return "showError(\"" + x.message + "\")"; },
          [](const effect::None&) { return std::string("none"); },
          [](const effect::OpenHistoryStore&) { return std::string("openHistoryStore"); },
          [](const effect::LoadAllPrepicked&) { return std::string("loadAllPrepicked"); },
          [](const effect::RestoreHistory&) { return std::string("restoreHistory"); },
          [](const effect::PersistHistory&) { return std::string("persistHistory"); },
          [](const effect::PersistSelectedEntry&) { return std::string("persistSelectedEntry"); },
      },
      e);
}

}  // namespace tarnwick::lookup
