// What the reader says when a search found nothing: the word that was looked up, and what else
// to try — the other search mode when it can be used, near words when they are switched off —
// rather than the step the user has just taken.
//
// Pure; any thread. The texts are English keys of the reader's tables; the view renders them.
#pragma once

#include <string_view>

#include "reader/reader_events.h"

namespace tarnwick::lookup {

struct NoResultMessage {
  std::string_view title;  // one argument: the word looked up (foreign text, shown as plain text)
  std::string_view hint;   // no argument, or (hintNamesSetting) the near-words setting and its place
  bool hintNamesSetting = false;

  friend bool operator==(const NoResultMessage&, const NoResultMessage&) = default;
};

// `fullTextAvailable`: an active dictionary has a full-text index (the mode picker shows);
// `nearWordsOn`: the fuzzy-matching setting; `searchedNothing`: the results are a full-text
// search's that could search none of its dictionaries' indexes (Entries::searchedNothing) — the
// reader then says the word was not searched for, not that no article holds it.
NoResultMessage noResultMessage(reader::SearchMode mode, bool fullTextAvailable, bool nearWordsOn,
                                bool searchedNothing = false);

}  // namespace tarnwick::lookup
