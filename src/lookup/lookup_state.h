// The coarse look-up status of the reader, the events that move it and the effects they ask
// for, and LookupReducer, the one pure step between them.
//
// LookupReducer::reduce reads nothing but its arguments and returns the next status with
// exactly one effect; the view model runs it on the UI executor, writes the status back and
// carries the effect out. Only searchCompleted looks at the status it is given (and only at its
// case); every other event applies the same way in every status. The reducer neither trims nor
// checks texts: that is the senders' work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "dict/uuid.h"

namespace tarnwick::lookup {

// ---- status ---------------------------------------------------------------------------------

struct Searching {  // a headword search or a cross-reference look-up is under way
  std::string query;
  friend bool operator==(const Searching&, const Searching&) = default;
};
struct Failed {  // a dictionary file failed to load
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Bootstrapping {  // the start value, until start-up has restored the history
  friend bool operator==(const Bootstrapping&, const Bootstrapping&) = default;
};
struct Ready {  // nothing is being looked up
  friend bool operator==(const Ready&, const Ready&) = default;
};
using LookupState = std::variant<Searching, Failed, Bootstrapping, Ready>;

// ---- events ---------------------------------------------------------------------------------

namespace event {
struct HistoryStoreFailed { std::string message; };
struct LoadFailed { std::filesystem::path file; std::string message; };
struct QueryEdited { std::string text; };
struct SearchSubmitted { std::string query; };
struct SearchCompleted { std::string query; int count = 0; };
struct ResultSelected { std::optional<dict::Uuid> rowID; };
struct CrossReferenceTapped { std::string word; bool forceMenu = false; };
struct DictionaryToggled { dict::Uuid id; bool enabled = false; };
struct DictionaryRemoved { dict::Uuid id; };
struct Launched {};
struct HistoryStoreReady {};
struct PrepickedLoadFinished {};
struct SingleDictionaryLoaded {};
struct HistoryRestored {};
struct LinkOptionChosen {};
struct ClearAllRequested {};
}  // namespace event

using LookupEvent =
    std::variant<event::HistoryStoreFailed, event::LoadFailed, event::QueryEdited, event::SearchSubmitted,
                 event::SearchCompleted, event::ResultSelected, event::CrossReferenceTapped,
                 event::DictionaryToggled, event::DictionaryRemoved, event::Launched, event::HistoryStoreReady,
                 event::PrepickedLoadFinished, event::SingleDictionaryLoaded, event::HistoryRestored,
                 event::LinkOptionChosen, event::ClearAllRequested>;

// ---- effects --------------------------------------------------------------------------------

namespace effect {
struct LoadFile {  // queue a load request for the file on the reader's work machine
  std::filesystem::path file;
  friend bool operator==(const LoadFile&, const LoadFile&) = default;
};
struct ComputeSuggestions {  // SuggestionService::compute(text)
  std::string text;
  friend bool operator==(const ComputeSuggestions&, const ComputeSuggestions&) = default;
};
struct PerformSearch {  // start a headword look-up request
  std::string query;
  friend bool operator==(const PerformSearch&, const PerformSearch&) = default;
};
struct PerformCrossReferenceSearch {  // start a cross-reference look-up request
  std::string word;
  bool forceMenu = false;
  friend bool operator==(const PerformCrossReferenceSearch&, const PerformCrossReferenceSearch&) = default;
};
struct ShowError {  // publish the message as the load error
  std::string message;
  friend bool operator==(const ShowError&, const ShowError&) = default;
};
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct OpenHistoryStore {  // start the start-up work
  friend bool operator==(const OpenHistoryStore&, const OpenHistoryStore&) = default;
};
struct LoadAllPrepicked {  // queue a reload request on the work machine
  friend bool operator==(const LoadAllPrepicked&, const LoadAllPrepicked&) = default;
};
struct RestoreHistory {  // nothing
  friend bool operator==(const RestoreHistory&, const RestoreHistory&) = default;
};
struct PersistHistory {  // store the selected row's index in the current history item
  friend bool operator==(const PersistHistory&, const PersistHistory&) = default;
};
struct PersistSelectedEntry {  // the same as PersistHistory
  friend bool operator==(const PersistSelectedEntry&, const PersistSelectedEntry&) = default;
};
}  // namespace effect

using LookupEffect =
    std::variant<effect::LoadFile, effect::ComputeSuggestions, effect::PerformSearch,
                 effect::PerformCrossReferenceSearch, effect::ShowError, effect::None, effect::OpenHistoryStore,
                 effect::LoadAllPrepicked, effect::RestoreHistory, effect::PersistHistory,
                 effect::PersistSelectedEntry>;

// ---- the reducer ----------------------------------------------------------------------------

struct LookupStep {
  LookupState state;
  LookupEffect effect;
  friend bool operator==(const LookupStep&, const LookupStep&) = default;
};

struct LookupReducer {
  // Pure; returns for every combination of its arguments and never throws beyond allocation.
  static LookupStep reduce(const LookupState& state, const LookupEvent& event);
};

// Short texts for test failures and logs ("searching(\"dog\")", "performSearch(\"dog\")").
std::string describe(const LookupState& state);
std::string describe(const LookupEffect& effect);

}  // namespace tarnwick::lookup
