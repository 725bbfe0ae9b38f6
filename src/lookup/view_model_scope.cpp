// LookupViewModel: groups, the ribbon and the session's mutes — what decides the scope.
#include <algorithm>
#include <map>

#include "l10n/reader_l10n.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"

namespace tarnwick::lookup {

// Works out which dictionaries the lookup screen draws on, from the selected group and the
// session's mutes, and lets the user change both. Readers go through the effective group: with
// one, its members count, and without one, the whole library does. Group edits are handed to the
// manager, while the selection and the mutes live in the published state. After either of those
// two changes, the search mode is brought in line first and the displayed search is refreshed
// second.
std::vector<library::ManagedDictionary> LookupViewModel::ribbonSources() const {
  const auto group = effectiveActiveGroupID();
  std::vector<library::ManagedDictionary> list = group ? manager_->members(*group) : manager_->dictionaries();
  std::erase_if(list, [](const library::ManagedDictionary& d) { return !d.enabled; });
  return list;
}

// Titles need not be unique. When two loaded dictionaries share one, the earlier in the published
// list is returned.
std::optional<library::ManagedDictionary> LookupViewModel::loadedSource(std::string_view forEntryTitle) const {
  for (const auto& dictionary : *published_.loadedSources.get()) {
    if (dictionary.title() == forEntryTitle) return dictionary;
  }
  return std::nullopt;
}

std::optional<dict::Uuid> LookupViewModel::currentArticleSourceID() const {
  const auto entry = selectedEntry();
  if (!entry) return std::nullopt;
  // The entry's own identifier wins because it names one dictionary exactly. The title is only the
  // fallback for entries without one.
  if (entry->sourceID) return entry->sourceID;
  if (const auto dictionary = loadedSource(entry->sourceTitle)) return dictionary->id();
  return std::nullopt;
}

void LookupViewModel::toggleSessionMute(const dict::Uuid& id) {
  auto muted = published_.sessionMutedIDs.get();
  // erase returns how many it removed: 1 means the dictionary was muted and now is not, 0 means it
  // was not muted and has to be inserted.
  if (!muted.erase(id)) muted.insert(id);
  published_.sessionMutedIDs.set(std::move(muted));
  syncSearchModeWithFullTextAvailability();
  refreshDisplayedSearch();
}

void LookupViewModel::setActiveGroup(const GroupSelection& selection) {
  if (selection == published_.groupSelection.get()) return;
  if (host_.defaults) {
    const std::string key(kActiveGroupKey);
    // A choice the store cannot keep is not made: the selection stays the stored one.
    const auto written = selection.group ? host_.defaults->set(key, library::upperCaseText(*selection.group))
                                         : host_.defaults->remove(key);
    if (!written) return;
  }
  // Without a defaults store the choice is still published here, but this method saves it nowhere.
  published_.groupSelection.set(selection);
  syncSearchModeWithFullTextAvailability();
  refreshDisplayedSearch();
}

std::vector<LookupViewModel::GroupSelectorItem> LookupViewModel::groupSelectorItems() const {
  std::vector<GroupSelectorItem> items;
  // These counts include disabled dictionaries, so they can be higher than the number
  // ribbonSources returns for the same choice.
  items.push_back({GroupSelection::all(), render("All"), static_cast<int>(manager_->dictionaries().size())});
  for (const auto& group : published_.groups.get()) {
    items.push_back({GroupSelection::of(group.id), group.name, static_cast<int>(manager_->members(group.id).size())});
  }
  return items;
}

std::string LookupViewModel::activeGroupName() const {
  if (const auto id = effectiveActiveGroupID()) {
    for (const auto& group : published_.groups.get()) {
      if (group.id == *id) return group.name;
    }
  }
  // Also reached when the effective identifier matches no published group.
  return render("All");
}

void LookupViewModel::deleteGroup(const dict::Uuid& id) {
  // Read before the deletion, because the manager notifies its listener during the call and the
  // selection could have changed by the time it returns.
  const bool wasSelected = published_.groupSelection.get() == GroupSelection::of(id);
  manager_->deleteGroup(id);
  if (wasSelected) setActiveGroup(GroupSelection::all());
}

bool LookupViewModel::isInGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID) const {
  for (const auto& group : published_.groups.get()) {
    if (group.id == groupID) {
      return std::find(group.memberIDs.begin(), group.memberIDs.end(), dictionaryID) != group.memberIDs.end();
    }
  }
  return false;
}

void LookupViewModel::reorderRibbon(const dict::Uuid& id, const dict::Uuid& relativeTo, bool after) {
  const auto groupID = effectiveActiveGroupID();
  // With no group in effect the ribbon shows the library itself, so the drag reorders the library.
  if (!groupID) {
    manager_->move(id, relativeTo, after);
    return;
  }
  if (id == relativeTo) return;
  const auto& groups = published_.groups.get();
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == *groupID; });
  if (group == groups.end()) return;
  // Works on a copy of the full stored membership, so members that are not loaded stay in the
  // group, and an early return leaves it untouched.
  std::vector<dict::Uuid> members = group->memberIDs;
  const auto self = std::find(members.begin(), members.end(), id);
  if (self == members.end()) return;
  members.erase(self);
  const auto target = std::find(members.begin(), members.end(), relativeTo);
  if (target == members.end()) return;
  // The target is looked up after the erase, so its position is already right: moving a after c in
  // [a, b, c] leaves [b, c], finds c at 1 and inserts at 2, giving [b, c, a].
  members.insert(target + (after ? 1 : 0), id);
  manager_->setGroupMembers(*groupID, members);
}

int LookupViewModel::suggestLanguageGroups() {
  struct Pair {
    std::string name;
    std::vector<dict::Uuid> ids;
  };
  std::vector<Pair> pairs;
  // Holds positions in pairs rather than pointers, which would dangle when the vector grows.
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  for (const auto& dictionary : manager_->dictionaries()) {
    const auto pair = dictionary.source() ? dictionary.source()->languagePair() : std::nullopt;
    if (!pair) continue;
    const auto key = std::make_pair(pair->source, pair->target);
    auto found = positions.find(key);
    if (found == positions.end()) {
      const std::string name = pair->source == pair->target ? pair->source : pair->source + " \u2192 " + pair->target;
      found = positions.emplace(key, pairs.size()).first;
      pairs.push_back({name, {}});
    }
    pairs[found->second].ids.push_back(dictionary.id());
  }
  // Groups are created in name order, so the sort orders createGroup hands out follow the names.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.name < b.name; });
  int created = 0;
  for (const auto& pair : pairs) {
    // Fetched again on each pass because createGroup adds to this list. A group that already has
    // the name is left as it is, members included, so running the suggestion twice creates nothing
    // the second time.
    const auto& existing = manager_->groups();
    if (std::any_of(existing.begin(), existing.end(), [&](const auto& g) { return g.name == pair.name; })) continue;
    const dict::Uuid id = manager_->createGroup(pair.name);
    manager_->setGroupMembers(id, pair.ids);
    ++created;
  }
  return created;
}

}  // namespace tarnwick::lookup
