// SearchSession: the reader's handle on the current dictionary scope for the two searches that
// must not block the window — the exact look-up of a query and the prefix completion of a
// typed text — and the search state from which the result list is drawn.
//
// Both searches take one aggregator from the provider (a snapshot of the scope: later library
// changes do not reach a search under way), run it as a user-initiated pool task and hand the
// result to `done` on the UI executor. With no dictionary in the scope `done` is called at
// once with an empty list and no task is started. A search is not tied to its caller: the
// caller decides whether a late result still matters.
//
// Every assignment of the state (setState or overlay) is published on states(), also when the
// new state equals the old one. finish() ends the stream at the end of the reader session.
//
// Threading: every member on the UI executor. REQUIRES: the pool and the executor outlive the
// tasks the session started (the session itself may go first).
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "dict/dictionary_aggregator.h"
#include "lookup/broadcast.h"
#include "lookup/entries.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::lookup {

namespace note {
struct Sources {  // results of a headword look-up or a refresh; a count of dictionaries
  int count = 0;
  friend bool operator==(const Sources&, const Sources&) = default;
};
struct Suffix {  // the results come from the look-up history ("history")
  std::string text;
  friend bool operator==(const Suffix&, const Suffix&) = default;
};
struct LinkNotFound {  // a cross-reference found nothing; the link's word
  std::string word;
  friend bool operator==(const LinkNotFound&, const LinkNotFound&) = default;
};
struct Plain {
  friend bool operator==(const Plain&, const Plain&) = default;
};
struct Searching {  // a headword or full-text look-up is running
  friend bool operator==(const Searching&, const Searching&) = default;
};
}  // namespace note
using SearchNote = std::variant<note::Sources, note::Suffix, note::LinkNotFound, note::Plain, note::Searching>;

struct SearchIdle {
  friend bool operator==(const SearchIdle&, const SearchIdle&) = default;
};
struct SearchShown {
  std::string query;
  Entries results;
  SearchNote note;
  friend bool operator==(const SearchShown&, const SearchShown&) = default;
};
using SearchState = std::variant<SearchIdle, SearchShown>;

class SearchSession {
 public:
  using AggregatorProvider = std::function<dict::DictionaryAggregator()>;

  SearchSession(runtime::UiExecutor& ui, runtime::TaskPool& pool);

  const SearchState& state() const { return state_; }
  // Assigns and publishes.
  void setState(SearchState state);
  Broadcast<SearchState>& states() { return states_; }
  void finish() { states_.finish(); }

  // The default provider returns an aggregator over no dictionaries.
  void setAggregatorProvider(AggregatorProvider provider);

  void lookup(std::string query, std::function<void(Entries)> done);
  void prefix(std::string text, int limit, std::function<void(std::vector<std::string>)> done);

  // Replaces the note of a shown state (an idle state becomes shown with an empty query and no
  // results) and publishes the result.
  void overlay(SearchNote note);

 private:
  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  SearchState state_ = SearchIdle{};
  Broadcast<SearchState> states_;
  AggregatorProvider provider_;
};

}  // namespace tarnwick::lookup
