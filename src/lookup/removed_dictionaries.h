// What stays of the shown results and of back and forward when dictionaries leave the library:
// only their entries go (matched by the entry's sourceID); the query, the order and every other
// row stay, and so does the row on screen unless it was one of theirs.
#pragma once

#include <optional>
#include <unordered_set>

#include "dict/uuid.h"
#include "lookup/entries.h"
#include "lookup/navigation_history.h"

namespace tarnwick::lookup {

using GoneDictionaries = std::unordered_set<dict::Uuid>;

struct KeptResults {
  Entries results;
  std::optional<int> row;  // nothing when no row is left
};

// `results` without the entries of `gone`, and where row `row` of `results` is now: its entry's
// new row, or when its entry went, the next row that stays (the last one that stays when none
// follows). A list that lost rows loses its cut too (its counts included the rows that went);
// the dictionaries of `gone` leave its unsearched ones. Without anything of `gone`, the very same
// list comes back.
KeptResults withoutDictionaries(const Entries& results, std::optional<int> row, const GoneDictionaries& gone);

// Every visit without the entries of `gone` (its entry on screen moving as above); a visit with
// no entry left is dropped, and of neighbouring visits that now show the same entry of the same
// query only the first stays. The current visit stays current; when it was dropped, the one
// before it (else after it) becomes current.
NavigationHistory withoutDictionaries(const NavigationHistory& history, const GoneDictionaries& gone);

}  // namespace tarnwick::lookup
