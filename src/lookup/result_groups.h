// The result list's sections: the shown results grouped by the dictionary they come from, in
// the order the dictionaries first occur, rows in result order. An entry's group is its
// dictionary identifier; an entry without one is grouped by its dictionary title. With
// duplicate collapsing on, a group keeps only the first row per headword list (compared
// exactly); the entries collapsed into a row stay reachable through its article
// (collapsedEntryIndices). Rows keep their position in the results, so their row id is
// deterministicID(query, position).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dict/uuid.h"
#include "lookup/entries.h"

namespace tarnwick::lookup {

struct ResultRow {
  int index = 0;          // position in the results
  std::string label;      // headwords joined with " · "
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct ResultGroup {
  std::string key;                     // "id:<uuid>" or "title:<title>"; the collapsed-state key
  std::string title;                   // the dictionary title of its first entry
  std::optional<dict::Uuid> sourceID;  // the dictionary, when the entries carry it
  std::vector<ResultRow> rows;
  friend bool operator==(const ResultGroup&, const ResultGroup&) = default;
};

std::vector<ResultGroup> groupResults(const Entries& results, bool collapseDuplicates);

// The positions of the entries one article shows for the entry at `index`: `index` first, then,
// with duplicate collapsing on, every other entry of its group with the same headword list, in
// result order (the entries its row stands for). Collapsing off: `index` alone. Out of range:
// nothing.
std::vector<int> collapsedEntryIndices(const Entries& results, int index, bool collapseDuplicates);

}  // namespace tarnwick::lookup
