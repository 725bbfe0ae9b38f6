// A batch of library changes (a backup's import): worked out on the UI executor against the
// library as it is, written to the registry in one transaction on the pool, then made in memory
// on the UI executor once the transaction has committed (the registry first, as for every change).
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "manager/dictionary_manager.h"

namespace tarnwick::manager {
namespace {

std::vector<std::string> idTexts(const std::vector<dict::Uuid>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.push_back(library::upperCaseText(id));
  return texts;
}

}  // namespace

void DictionaryManager::applyChanges(library::LibraryChanges changes,
                                     std::function<void(std::exception_ptr)> done) {
  if (isClosed()) return done(std::make_exception_ptr(base::OperationCancelled()));
  library::RegistryChanges registry;

  // Switches: the last one named for each dictionary, written when it differs.
  std::unordered_map<dict::Uuid, bool> finalSwitch;
  std::vector<dict::Uuid> switched;
  for (const auto& change : changes.enabled) {
    if (finalSwitch.insert_or_assign(change.id, change.enabled).second) switched.push_back(change.id);
  }
  for (const auto& id : switched) {
    const auto* dictionary = find(id);
    if (dictionary && dictionary->enabled != finalSwitch[id])
      registry.enabled.push_back({library::upperCaseText(id), finalSwitch[id]});
  }

  // Order: every position, when it changes.
  if (!changes.order.empty()) {
    const auto next = orderedBy(changes.order);
    bool changed = false;
    for (std::size_t i = 0; i < next.size(); ++i) changed = changed || next[i].id() != dictionaries_[i].id();
    if (changed) {
      for (std::size_t i = 0; i < next.size(); ++i) {
        registry.sortOrders.push_back({library::upperCaseText(next[i].id()), static_cast<std::int64_t>(i)});
      }
    } else {
      changes.order.clear();
    }
  }

  // Groups: refills of groups still there, and new groups after all others.
  int sortOrder = 0;
  for (const auto& group : groups_) sortOrder = std::max(sortOrder, group.sortOrder + 1);
  std::vector<library::DictionaryGroup> created;
  std::vector<library::LibraryChanges::Group> refills;
  for (auto& group : changes.groups) {
    group.memberIDs = withoutRepeats(group.memberIDs);
    if (group.existing) {
      if (std::none_of(groups_.begin(), groups_.end(),
                       [&](const auto& g) { return g.id == *group.existing; }))
        continue;
      registry.groupMembers.push_back({library::upperCaseText(*group.existing), idTexts(group.memberIDs)});
      refills.push_back(std::move(group));
      continue;
    }
    library::DictionaryGroup fresh{dict::Uuid::random(), std::move(group.name), std::move(group.memberIDs),
                                   sortOrder++};
    const std::string id = library::upperCaseText(fresh.id);
    registry.newGroups.push_back({id, fresh.name, fresh.sortOrder});
    if (!fresh.memberIDs.empty()) registry.groupMembers.push_back({id, idTexts(fresh.memberIDs)});
    created.push_back(std::move(fresh));
  }
  changes.groups = std::move(refills);

  if (!store_) {
    makeChanges(changes, std::move(created));
    notifyChange();
    return done(nullptr);
  }
  if (registry.empty()) return done(nullptr);  // nothing differs from the library as it is

  pool_.submit(runtime::TaskPriority::userInitiated,
               [weak = weak_from_this(), &executor = executor_, store = store_,
                registry = std::move(registry), token = lifetime_, changes = std::move(changes),
                created = std::move(created), done = std::move(done)](std::stop_token) mutable {
                 std::exception_ptr failure;
                 try {
                   store->applyChanges(registry);
                 } catch (...) {
                   failure = registryWriteError(std::current_exception());
                 }
                 // The failure moves to the UI thread: no reference to it stays on this thread
                 // while the caller reads it there.
                 executor.post([weak, token, failure = std::move(failure), changes = std::move(changes),
                                created = std::move(created), done = std::move(done)]() mutable {
                   if (failure) return done(failure);
                   const auto self = weak.lock();
                   if (!self || self->lifetime_ != token)
                     return done(std::make_exception_ptr(base::OperationCancelled()));
                   self->makeChanges(changes, std::move(created));
                   self->notifyChange();
                   done(nullptr);
                 });
               });
}

void DictionaryManager::makeChanges(const library::LibraryChanges& changes,
                                    std::vector<library::DictionaryGroup> newGroups) {
  for (const auto& change : changes.enabled) {
    const auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(),
                                 [&](const auto& d) { return d.id() == change.id; });
    if (it != dictionaries_.end()) it->enabled = change.enabled;
  }
  if (!changes.order.empty()) {
    dictionaries_ = orderedBy(changes.order);
    positionsStale_ = true;
  }
  for (const auto& group : changes.groups) {
    const auto it =
        std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == *group.existing; });
    if (it != groups_.end()) it->memberIDs = group.memberIDs;
  }
  for (auto& group : newGroups) groups_.push_back(std::move(group));
}

}  // namespace tarnwick::manager
