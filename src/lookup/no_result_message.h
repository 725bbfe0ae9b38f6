// What the reader says when a search found nothing: the word that was looked up, and what else
// to try — the other search mode when it can be used, near words when they are switched off —
// rather than the step the user has just taken.
//
// Pure; any thread. The texts are English keys of the reader's tables; the view renders them.
#pragma once

#include <string_view>

#include "lookup/entries.h"
#include "reader/reader_events.h"

namespace tarnwick::lookup {

struct NoResultMessage {
  std::string_view title;  // one argument: the word looked up (foreign text, shown as plain text)
  std::string_view hint;   // no argument, or (hintNamesSetting) the near-words setting and its place
  bool hintNamesSetting = false;

  friend bool operator==(const NoResultMessage&, const NoResultMessage&) = default;
};

// How much of its scope a search could search: every dictionary, some (a full-text search that
// left out a dictionary whose index was not ready: Entries::unsearched), or none
// (Entries::searchedNothing).
enum class SearchReach { all, some, none };
SearchReach reachOf(const Entries& results);

// `fullTextAvailable`: an active dictionary has a full-text index (the mode picker shows);
// `nearWordsOn`: the fuzzy-matching setting; `reach`: what the search could search. Nothing
// searched, the reader says the word was not searched for; some dictionaries left out, its
// headline says that not every dictionary was searched — the word may be in one of those — and
// never that no article holds it. `buildsFailed`: the full-text index of every dictionary left
// out failed to build, so the hint says so instead of asking to search again later.
NoResultMessage noResultMessage(reader::SearchMode mode, bool fullTextAvailable, bool nearWordsOn,
                                SearchReach reach = SearchReach::all, bool buildsFailed = false);

}  // namespace tarnwick::lookup
