/*
 * Keeps one search state with its stream and runs look-ups in three hops: the provider is asked on
 * the calling thread, the pool task queries the aggregator it was given, and a posted job calls
 * back with the result. State and searches are separate here: neither search touches the state, so
 * a caller that wants a result shown passes it to setState itself.
 */
#include "lookup/search_session.h"

#include <utility>

namespace tarnwick::lookup {

SearchSession::SearchSession(runtime::UiExecutor& ui, runtime::TaskPool& pool)
    : ui_(ui), pool_(pool), provider_([] { return dict::DictionaryAggregator(); }) {}

void SearchSession::setState(SearchState state) {
  state_ = std::move(state);
  states_.publish(state_);
}

void SearchSession::setAggregatorProvider(AggregatorProvider provider) {
  // An empty function falls back to the empty-scope provider, since lookup and prefix call
  // provider_ without testing it.
  provider_ = provider ? std::move(provider) : AggregatorProvider([] { return dict::DictionaryAggregator(); });
}

void SearchSession::lookup(std::string query, std::function<void(Entries)> done) {
  dict::DictionaryAggregator aggregator = provider_();
  if (aggregator.pinned().empty()) {
    done(Entries{});
    return;
  }
  // The task captures the executor and its own aggregator, not the session, so it can finish after
  // the session has gone.
  pool_.submit(runtime::TaskPriority::userInitiated,
               [&ui = ui_, aggregator = std::move(aggregator), query = std::move(query),
                done = std::move(done)](std::stop_token) mutable {
                 Entries entries(aggregator.lookupExact(query));
                 ui.post([done = std::move(done), entries = std::move(entries)] { done(entries); });
               });
}

void SearchSession::prefix(std::string text, int limit, std::function<void(std::vector<std::string>)> done) {
  dict::DictionaryAggregator aggregator = provider_();
  if (aggregator.pinned().empty()) {
    done({});
    return;
  }
  pool_.submit(runtime::TaskPriority::userInitiated,
               [&ui = ui_, aggregator = std::move(aggregator), text = std::move(text), limit,
                done = std::move(done)](std::stop_token) mutable {
                 std::vector<std::string> words = aggregator.prefixMatching(text, limit);
                 ui.post([done = std::move(done), words = std::move(words)]() mutable { done(std::move(words)); });
               });
}

void SearchSession::overlay(SearchNote note) {
  if (auto* shown = std::get_if<SearchShown>(&state_)) {
    shown->note = std::move(note);
  } else {
    state_ = SearchShown{std::string(), Entries{}, std::move(note)};
  }
  states_.publish(state_);
}

}  // namespace tarnwick::lookup
