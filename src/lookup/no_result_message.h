// What the reader says when a search found nothing: the word that was looked up, and what else
// to try — the other search mode when it can be used, near words when they are switched off —
// rather than the step the user has just taken.
//
// Pure; any thread. The texts are English keys of the reader's tables; the view renders them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lookup/entries.h"
#include "reader/reader_events.h"

namespace tarnwick::lookup {

struct NoResultMessage {
  std::string_view title;  // one argument: the word looked up (foreign text, shown as plain text)
  std::string_view hint;   // no argument, or (hintNamesSetting) the near-words setting and its place
  bool hintNamesSetting = false;
  // Why the full-text builds failed, said under the hint as the index's card says it
  // (kBuildFailedLine, its argument the reason: itself a key of the reader's texts when it is one
  // of the known reasons); empty when no build failed.
  std::string buildFailure;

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
// never that no article holds it. `buildFailure`: the full-text index of every dictionary left
// out failed to build, for this reason (the first one's), so the hint says so and why instead of
// asking to search again later.
NoResultMessage noResultMessage(reader::SearchMode mode, bool fullTextAvailable, bool nearWordsOn,
                                SearchReach reach = SearchReach::all,
                                const std::optional<std::string>& buildFailure = std::nullopt);

// The line a failed build's reason is said in, as on the index's card.
inline constexpr std::string_view kBuildFailedLine = "Build failed: %@";

// The note under a full-text search's results naming (argument) the dictionaries it could not
// search: those whose full-text build failed apart from those whose index is not ready yet.
std::string_view unsearchedNote(bool buildFailed);

}  // namespace tarnwick::lookup
