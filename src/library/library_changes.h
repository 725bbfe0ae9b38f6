// LibraryChanges: changes to the library that are made together, as one import of a backup
// makes them: enabled switches, a new order, and groups created or refilled. The manager
// (manager::DictionaryManager::applyChanges) writes them to the registry in one transaction and
// then makes them in memory.
//
// Plain values; thread-safe as values are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dict/uuid.h"

namespace tarnwick::library {

struct LibraryChanges {
  struct Switch {
    dict::Uuid id;
    bool enabled = true;
    friend bool operator==(const Switch&, const Switch&) = default;
  };
  struct Group {
    std::optional<dict::Uuid> existing;  // refills this group; none: a new group named `name`
    std::string name;
    std::vector<dict::Uuid> memberIDs;  // the complete member list, in order
    friend bool operator==(const Group&, const Group&) = default;
  };

  // Applied in list order (a later switch of the same dictionary wins).
  std::vector<Switch> enabled;
  // These dictionaries first in this order, the others after in their order; empty: unchanged.
  std::vector<dict::Uuid> order;
  std::vector<Group> groups;

  bool empty() const { return enabled.empty() && order.empty() && groups.empty(); }
  friend bool operator==(const LibraryChanges&, const LibraryChanges&) = default;
};

}  // namespace tarnwick::library
