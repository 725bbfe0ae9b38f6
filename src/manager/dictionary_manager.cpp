// The manager's wiring, queries, list changes, groups and the coordinator's hooks. Loading,
// restoring, adding and the metadata backfill are in manager_loading.cpp.
#include "manager/dictionary_manager.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/error.h"
#include "indexes/file_facts.h"
#include "manager/manager_log.h"
#include "manager/null_library_indexing.h"

namespace tarnwick::manager {
namespace {

// Keeps the list of loaded dictionaries and their groups in memory, in step with a registry store
// that may be absent. User changes to the list and groups write the registry first and memory
// second, so a write that throws leaves memory as it was; the coordinator's hooks change memory
// first and only log a failed write. Successful changes end in the change hook. Lookups run on the
// task pool against a snapshot of the enabled dictionaries and post their results to the executor.
// Once closed, the manager ignores changes.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t defaultRestoreParallelism() {
  // hardware_concurrency may return 0 when the count is unknown, and then 2 is used. Otherwise the
  // core count is capped at 8: 4 cores give 4, 16 give 8.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 2 : cores, 1, 8);
}

}  // namespace

// Keeps the first occurrence of each identifier and the order of the rest: [a, b, a] becomes [a,
// b].
std::vector<dict::Uuid> DictionaryManager::withoutRepeats(const std::vector<dict::Uuid>& ids) {
  std::vector<dict::Uuid> out;
  std::unordered_set<dict::Uuid> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

std::shared_ptr<DictionaryManager> DictionaryManager::create(runtime::UiExecutor& executor, runtime::TaskPool& pool,
                                                             std::shared_ptr<library::LibraryStoring> store,
                                                             indexing::LibraryIndexingFactory indexingFactory) {
  auto manager = std::shared_ptr<DictionaryManager>(
      new DictionaryManager(executor, pool, std::move(store), std::move(indexingFactory)));
  // The notice arrives on the thread whose read met the file; the manager hears it on its
  // executor. The notices that come while one job is waiting to run join it: a library whose
  // files all change at once is one job, not one per file.
  struct Inbox {
    std::mutex lock;
    std::vector<std::filesystem::path> paths;
  };
  // The manager owns this subscription, so the callback holds it weakly; a shared pointer here
  // would keep the manager alive forever. The executor is held by plain pointer and must outlive
  // the subscription. Three notices before the job runs lead to one post: the first posts, the
  // other two only append.
  manager->replacements_ = base::FileReplacements::subscribe(
      [weak = std::weak_ptr<DictionaryManager>(manager), ui = &executor,
       inbox = std::make_shared<Inbox>()](const std::filesystem::path& path) {
        {
          const std::lock_guard guard(inbox->lock);
          inbox->paths.push_back(path);
          if (inbox->paths.size() > 1) return;  // the job already waiting takes it
        }
        ui->post([weak, inbox] {
          std::vector<std::filesystem::path> paths;
          {
            const std::lock_guard guard(inbox->lock);
            // Emptying the inbox under the lock makes the next notice the first one again, so it
            // posts a new job. filesReplaced then runs without the lock, and notices can keep
            // arriving meanwhile.
            paths.swap(inbox->paths);
          }
          if (const auto self = weak.lock()) self->filesReplaced(paths);
        });
      });
  return manager;
}

DictionaryManager::DictionaryManager(runtime::UiExecutor& executor, runtime::TaskPool& pool,
                                     std::shared_ptr<library::LibraryStoring> store,
                                     indexing::LibraryIndexingFactory factory)
    : executor_(executor),
      pool_(pool),
      lifetime_(library::Lifetime::openFresh()),
      loader_(&defaultLoad),
      indexingFactory_(std::move(factory)),
      store_(std::move(store)),
      restoreParallelism_(defaultRestoreParallelism()) {}

DictionaryManager::~DictionaryManager() {
  replacements_.reset();
  for (auto& [number, handle] : runningLoads_) handle.cancel();
}

// ---- wiring and lifetime ----

void DictionaryManager::attachStore(std::shared_ptr<library::LibraryStoring> store) {
  if (isClosed()) return;
  store_ = std::move(store);
}

void DictionaryManager::setIndexStorage(std::optional<std::filesystem::path> root) {
  if (isClosed()) return;
  indexStorage_ = library::IndexStorage(std::move(root));
  // A library of its own remembers what its dictionaries' bytes hash to beside its snapshots,
  // so a later start does not read every dictionary to find and confirm its indexes.
  if (indexStorage_.root()) library::FileFacts::keepIn(indexStorage_.openingsDirectory());
}

// An empty function restores the default loader, so loader_ can always be called.
void DictionaryManager::setLoader(Loader loader) { loader_ = loader ? std::move(loader) : Loader(&defaultLoad); }

// Zero is raised to 1, since restoring with no slots could never get anywhere.
void DictionaryManager::setRestoreParallelism(std::size_t count) { restoreParallelism_ = std::max<std::size_t>(count, 1); }

// Built on first use rather than in the constructor, because weak_from_this yields an empty
// pointer until a shared_ptr owns the manager. If there is no factory, or it returns null, the
// null implementation stands in, so callers never have to check the result.
std::shared_ptr<indexing::LibraryIndexing> DictionaryManager::indexing() {
  if (!indexing_) {
    std::weak_ptr<indexing::DictionaryRegistry> self = weak_from_this();
    if (indexingFactory_) indexing_ = indexingFactory_(self);
    if (!indexing_) indexing_ = std::make_shared<NullLibraryIndexing>(self);
  }
  return indexing_;
}

// Replaces the lifetime so that loads begun under the old one no longer count, then cancels them
// and forgets their handles. unload and removeAll call it before they empty the list.
void DictionaryManager::newGeneration() {
  lifetime_ = library::Lifetime::openFresh();
  // Loads of the old generation would be dropped anyway; let them stop early.
  for (auto& [number, handle] : runningLoads_) handle.cancel();
  runningLoads_.clear();
  reloading_.clear();
}

// The lifetime is closed first, so that methods which check isClosed already refuse work while the
// rest is being taken down.
void DictionaryManager::close() {
  lifetime_ = library::Lifetime::closed();
  replacements_.reset();
  // If indexing was never used, this creates it only to close it, so whoever asks for it later
  // gets a closed one.
  indexing()->close();
  for (auto& [key, handle] : metadataTasks_) handle.cancel();
  metadataTasks_.clear();
  for (auto& [number, handle] : runningLoads_) handle.cancel();
  runningLoads_.clear();
  // With both hooks dropped, notifyChange and emit have nothing left to call.
  onChange_ = nullptr;
  onDiagnostic_ = nullptr;
}

// Empties memory without writing to the registry, which therefore keeps its records; removeAll is
// the one that clears both. The store is released too, so a new one must be attached before
// anything is saved again.
void DictionaryManager::unload() {
  if (isClosed()) return;
  newGeneration();
  dictionaries_.clear();
  positionsStale_ = true;
  groups_.clear();
  loadFailures_.clear();
  refused_.clear();
  store_.reset();
  notifyChange();
}

void DictionaryManager::notifyChange() const {
  if (onChange_) {
    const auto hook = onChange_;  // the hook may replace itself
    hook();
  }
}

void DictionaryManager::notifyChangeSoon() {
  // Merges bursts: ten calls before the executor gets to the job cause one notification.
  // notifyChange, in contrast, calls the hook at once.
  if (changePending_) return;
  changePending_ = true;
  executor_.post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || !self->changePending_) return;
    // Cleared before the hook runs, so a change reported from inside the hook schedules a new
    // notification instead of being swallowed.
    self->changePending_ = false;
    if (!self->isClosed()) self->notifyChange();
  });
}

void DictionaryManager::emit(library::DictionaryOperationEvent::Stage stage) const {
  if (onDiagnostic_) {
    // Copied first, so the hook may replace itself while it is running.
    const auto hook = onDiagnostic_;
    hook(library::DictionaryOperationEvent::loading(stage));
  }
}

// Rethrows the cause to learn its type. A standard exception keeps its category and has its text
// appended to the message; anything else is reported as unreadable. Both carry the original as
// their cause.
std::exception_ptr DictionaryManager::registryWriteError(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& error) {
    return std::make_exception_ptr(base::Error(
        base::categoryOf(cause), std::string("the dictionary registry could not be saved: ") + error.what(), {.cause = cause}));
  } catch (...) {
    return std::make_exception_ptr(
        base::Error(base::ErrorCategory::unreadable, "the dictionary registry could not be saved", {.cause = cause}));
  }
}

void DictionaryManager::writeStore(const std::function<void(library::LibraryStoring&)>& write) const {
  // Without a store there is nothing to keep in step, so the write counts as done and the caller
  // goes on to change memory.
  if (!store_) return;
  try {
    write(*store_);
  } catch (...) {
    std::rethrow_exception(registryWriteError(std::current_exception()));
  }
}

// For changes that have already been made in memory: a failed write is logged, and the caller
// carries on to its notification.
void DictionaryManager::writeStoreLogged(const std::function<void(library::LibraryStoring&)>& write) const {
  try {
    writeStore(write);
  } catch (const std::exception& error) {
    consoleLog().error("[DictMgr] {}", logged(error.what()));
  }
}

std::unordered_set<dict::Uuid> DictionaryManager::restoringIDs() const {
  std::unordered_set<dict::Uuid> ids;
  for (const auto& [key, set] : restorations_) ids.insert(set.begin(), set.end());
  return ids;
}

// ---- queries ----

const library::ManagedDictionary* DictionaryManager::find(const dict::Uuid& id) const {
  // Checks the identifier found at the position as well, because the list may have changed since
  // it was indexed. A mismatch counts as not found.
  const auto at = [&]() -> const library::ManagedDictionary* {
    const auto found = positions_.find(id);
    if (found == positions_.end() || found->second >= dictionaries_.size()) return nullptr;
    const library::ManagedDictionary& dictionary = dictionaries_[found->second];
    return dictionary.id() == id ? &dictionary : nullptr;
  };
  // The quick path, for a list that has only grown since it was indexed. With 5 entries indexed
  // and 7 in the list, only positions 5 and 6 are added. Code that reorders or removes entries
  // must set positionsStale_.
  if (!positionsStale_ && indexedCount_ <= dictionaries_.size()) {
    // Dictionaries appended since the last indexing are indexed now.
    for (; indexedCount_ < dictionaries_.size(); ++indexedCount_) {
      positions_.emplace(dictionaries_[indexedCount_].id(), indexedCount_);
    }
    if (const auto* dictionary = at()) return dictionary;
    // The identifier is not in an up-to-date index, so the dictionary is not loaded and no rebuild
    // is needed. If it is in the index but its position holds another dictionary, the index is
    // wrong and is rebuilt below.
    if (!positions_.contains(id)) return nullptr;
  }
  // Stale (the list was reordered or shortened): indexed anew.
  positions_.clear();
  positions_.reserve(dictionaries_.size());
  for (std::size_t i = 0; i < dictionaries_.size(); ++i) positions_.emplace(dictionaries_[i].id(), i);
  indexedCount_ = dictionaries_.size();
  positionsStale_ = false;
  return at();
}

bool DictionaryManager::hasEnabledSource() const {
  return std::any_of(dictionaries_.begin(), dictionaries_.end(), [](const auto& d) { return d.enabled; });
}

// Takes the enabled dictionaries in list order, which becomes the order of the results. It is a
// snapshot: a dictionary disabled or removed after this point still answers a search that is
// already under way.
dict::DictionaryAggregator DictionaryManager::enabledAggregator() const {
  std::vector<dict::DictionaryAggregator::Pinned> pinned;
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.enabled) pinned.push_back({dictionary.id(), dictionary.source(), true});
  }
  return dict::DictionaryAggregator(std::move(pinned));
}

void DictionaryManager::lookupExact(std::string word, std::function<void(std::vector<dict::DictionaryEntry>)> done) const {
  auto aggregator = enabledAggregator();
  // With nothing enabled, done is called before this method returns. In the other case it is
  // called later, on the executor, so callers must cope with both.
  if (aggregator.pinned().empty()) {
    if (done) done({});
    return;
  }
  // The job captures the executor and the snapshot but not the manager, so it never reads the list
  // from a pool thread. The executor itself must outlive the job.
  runtime::UiExecutor* executor = &executor_;
  pool_.submit(runtime::TaskPriority::userInitiated,
               [executor, aggregator = std::move(aggregator), word = std::move(word), done = std::move(done)](std::stop_token) {
                 std::vector<dict::DictionaryEntry> entries;
                 for (const auto& pinned : aggregator.pinned()) {
                   std::vector<dict::DictionaryEntry> found = pinned.source->lookupShown(word);
                   for (auto& entry : found) {
                     // Each entry is stamped with the identifier of the dictionary it came from,
                     // which tells apart dictionaries that have the same title.
                     entry.sourceID = pinned.id;
                     entries.push_back(std::move(entry));
                   }
                 }
                 executor->post([done, entries = std::move(entries)]() mutable {
                   if (done) done(std::move(entries));
                 });
               });
}

void DictionaryManager::prefixMatching(std::string text, int limit,
                                       std::function<void(std::vector<std::string>)> done) const {
  auto aggregator = enabledAggregator();
  // As in lookupExact, an empty snapshot is answered at once and not through the executor.
  if (aggregator.pinned().empty()) {
    if (done) done({});
    return;
  }
  runtime::UiExecutor* executor = &executor_;
  pool_.submit(runtime::TaskPriority::userInitiated, [executor, aggregator = std::move(aggregator), text = std::move(text),
                                                      limit, done = std::move(done)](std::stop_token) {
    auto words = aggregator.prefixMatching(text, limit);
    executor->post([done, words = std::move(words)]() mutable {
      if (done) done(std::move(words));
    });
  });
}

std::optional<library::DictionaryCompanions> DictionaryManager::companions(const dict::Uuid& id) const {
  if (const auto* dictionary = find(id)) return dictionary->companions();
  return std::nullopt;
}

std::vector<library::RegisteredDictionaryRecord> DictionaryManager::unavailableRegistrations() const {
  if (!store_) return {};
  std::unordered_set<std::string> known;
  // Both sides are lowered before comparing, because identifiers are written to the registry in
  // upper case and would otherwise not match.
  for (const auto& dictionary : dictionaries_) known.insert(lowerCase(dictionary.id().toString()));
  // A dictionary still being restored is not unavailable, merely not in the list yet.
  for (const auto& id : restoringIDs()) known.insert(lowerCase(id.toString()));
  std::vector<library::RegisteredDictionaryRecord> records;
  try {
    records = store_->registered();
  } catch (...) {
    // An unreadable registry gives an empty list here instead of an error.
    return {};
  }
  std::erase_if(records, [&](const auto& record) { return known.contains(lowerCase(record.id)); });
  return records;
}

std::optional<std::string> DictionaryManager::loadFailure(const std::string& recordID) const {
  // Failures are keyed by the lowered record identifier, so the caller may pass either case.
  const auto found = loadFailures_.find(lowerCase(recordID));
  if (found == loadFailures_.end()) return std::nullopt;
  return found->second.line;
}

std::optional<UnavailableReason> DictionaryManager::loadFailureReason(const std::string& recordID) const {
  const auto found = loadFailures_.find(lowerCase(recordID));
  if (found == loadFailures_.end()) return std::nullopt;
  return found->second;
}

bool DictionaryManager::isListedInRegistry(const dict::Uuid& id) const {
  if (!store_) return false;
  const std::string text = lowerCase(id.toString());
  // A registry that cannot be read counts as not listing the dictionary.
  try {
    for (const auto& record : store_->registered()) {
      if (lowerCase(record.id) == text) return true;
    }
  } catch (...) {
  }
  return false;
}

// ---- changes ----

void DictionaryManager::setEnabled(bool enabled, const dict::Uuid& id) {
  if (isClosed()) return;
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (it == dictionaries_.end() || it->enabled == enabled) return;
  // If this throws, the flag below has not been touched and no change is announced.
  writeStore([&](library::LibraryStoring& store) { store.setEnabled(enabled, library::upperCaseText(id)); });
  it->enabled = enabled;
  notifyChange();
}

// The common end of the moves and setOrder. It expects the whole library in its new order, since
// next replaces the list and each dictionary's position in it becomes its stored sort order.
void DictionaryManager::reorder(std::vector<library::ManagedDictionary> next) {
  if (store_) {
    std::vector<library::SortOrderUpdate> orders;
    orders.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) {
      orders.push_back({library::upperCaseText(next[i].id()), static_cast<std::int64_t>(i)});
    }
    writeStore([&](library::LibraryStoring& store) { store.setSortOrders(orders); });
  }
  dictionaries_ = std::move(next);
  // The list may have the same length as before, so find could not tell from the count that its
  // positions are out of date.
  positionsStale_ = true;
  notifyChange();
}

void DictionaryManager::move(const dict::Uuid& id, const dict::Uuid& relativeTo, bool after) {
  if (isClosed() || id == relativeTo) return;
  // Edited as a copy, so the early return for an unknown target leaves the real list complete, and
  // reorder can save the order before it is adopted.
  std::vector<library::ManagedDictionary> next = dictionaries_;
  auto it = std::find_if(next.begin(), next.end(), [&](const auto& d) { return d.id() == id; });
  if (it == next.end()) return;
  library::ManagedDictionary entry = std::move(*it);
  next.erase(it);
  // Searched only after the erase, which shifts later entries down by one. Moving a after c in [a,
  // b, c] finds c at 1 in [b, c] and gives [b, c, a].
  auto target = std::find_if(next.begin(), next.end(), [&](const auto& d) { return d.id() == relativeTo; });
  if (target == next.end()) return;
  next.insert(after ? target + 1 : target, std::move(entry));
  reorder(std::move(next));
}

// Moves several dictionaries at once, keeping their order among themselves. The destination is a
// position in the list as it was before the move, and the list's size is a valid destination
// meaning the end.
void DictionaryManager::move(const std::set<std::size_t>& offsets, std::size_t destination) {
  if (isClosed() || offsets.empty()) return;
  // A std::set is sorted, so checking its last and largest offset covers them all.
  if (*offsets.rbegin() >= dictionaries_.size()) {
    throw std::out_of_range("move: position " + std::to_string(*offsets.rbegin()) + " is outside a list of " +
                            std::to_string(dictionaries_.size()));
  }
  if (destination > dictionaries_.size()) {
    throw std::out_of_range("move: destination " + std::to_string(destination) + " is beyond a list of " +
                            std::to_string(dictionaries_.size()));
  }
  std::vector<dict::Uuid> before;
  before.reserve(dictionaries_.size());
  for (const auto& d : dictionaries_) before.push_back(d.id());

  std::vector<library::ManagedDictionary> next = dictionaries_;
  std::vector<library::ManagedDictionary> moving;
  std::size_t below = 0;
  for (const std::size_t offset : offsets) {
    moving.push_back(next[offset]);
    // Entries taken from before the destination pull it back by one each. In [a, b, c, d] with
    // offsets 0 and 1 and destination 3, below is 2, [c, d] remains, and inserting at 1 gives [c,
    // a, b, d].
    if (offset < destination) ++below;
  }
  // Erased from the highest offset down, because erasing a lower one first would shift those still
  // to come.
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(destination - below), moving.begin(), moving.end());

  bool changed = false;
  for (std::size_t i = 0; i < before.size(); ++i) changed = changed || before[i] != next[i].id();
  // Dropping a selection back where it was neither writes to the registry nor notifies.
  if (!changed) return;
  reorder(std::move(next));
}

// Dictionaries named in order come first; the others follow in their present order, so none is
// lost. With a, b, c, d loaded, the order [c, z, a, c] skips the unknown z and the second c, and
// gives [c, a, b, d].
std::vector<library::ManagedDictionary> DictionaryManager::orderedBy(const std::vector<dict::Uuid>& order) const {
  std::vector<library::ManagedDictionary> next;
  next.reserve(dictionaries_.size());
  std::unordered_set<dict::Uuid> placed;
  for (const auto& id : order) {
    if (placed.contains(id)) continue;  // a repeated identifier keeps its first place
    if (const auto* dictionary = find(id)) {
      next.push_back(*dictionary);
      placed.insert(id);
    }
  }
  for (const auto& dictionary : dictionaries_) {
    if (!placed.contains(dictionary.id())) next.push_back(dictionary);
  }
  return next;
}

void DictionaryManager::setOrder(const std::vector<dict::Uuid>& order) {
  if (isClosed()) return;
  std::vector<library::ManagedDictionary> next = orderedBy(order);
  bool changed = false;
  // Indexing both lists together relies on orderedBy returning each loaded dictionary once, which
  // makes them equally long.
  for (std::size_t i = 0; i < next.size(); ++i) changed = changed || next[i].id() != dictionaries_[i].id();
  if (!changed) return;
  reorder(std::move(next));
}

void DictionaryManager::remove(const dict::Uuid& id) {
  if (isClosed()) return;
  const std::string idText = library::upperCaseText(id);
  // Points into dictionaries_, so everything that needs it has to happen before the erase below.
  const auto* dictionary = find(id);
  // The registry first: a removal it did not take leaves the dictionary and its indexes as they were.
  writeStore([&](library::LibraryStoring& store) { store.remove(idText); });
  // The registry may hold a record for a dictionary that is not loaded. Its removal still has to
  // be announced.
  if (dictionary == nullptr) {
    notifyChange();
    return;
  }
  // The entry is still in the list here, so one is subtracted to report the count after the
  // removal.
  indexingLog().notice("[remove] dictionary {} (now {} dicts)", logged(dictionary->title()), dictionaries_.size() - 1);
  indexing()->deleteIndexes(id);
  if (dictionary->sourceURL()) forgetPairing(*dictionary->sourceURL());
  std::erase_if(dictionaries_, [&](const auto& d) { return d.id() == id; });
  positionsStale_ = true;
  // Groups refer to dictionaries by identifier, so the removed one is taken out of their
  // memberships in memory too.
  for (auto& group : groups_) std::erase(group.memberIDs, id);
  notifyChange();
}

void DictionaryManager::removeRegistration(const std::string& recordID) {
  if (isClosed()) return;
  // A record whose dictionary is loaded goes through remove, which also deletes its indexes and
  // takes it out of the list and the groups.
  if (const auto id = dict::Uuid::parse(lowerCase(recordID)); id && find(*id) != nullptr) {
    remove(*id);
    return;
  }
  // The file it was registered for, to forget what its last accepted opening recorded.
  std::optional<std::filesystem::path> source;
  if (store_) {
    try {
      for (const auto& record : store_->registered()) {
        // Read before the removal, since afterwards the record that holds the path is gone.
        if (lowerCase(record.id) == lowerCase(recordID)) source = record.mainPath;
      }
    } catch (const std::exception&) {
      // an unreadable registry: the removal below says so
    }
  }
  writeStore([&](library::LibraryStoring& store) { store.remove(recordID); });
  loadFailures_.erase(lowerCase(recordID));
  if (const auto id = dict::Uuid::parse(lowerCase(recordID))) forgetRefused(*id);
  if (source) forgetPairing(*source);
  notifyChange();
}

void DictionaryManager::removeAll() {
  if (isClosed()) return;
  writeStore([](library::LibraryStoring& store) { store.removeAll(); });
  // The source paths come from the list, so the pairings must be forgotten before it is cleared.
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.sourceURL()) forgetPairing(*dictionary.sourceURL());
  }
  forgetAllRefused();
  // Starts a new generation before the list is emptied, so loads still running belong to the old
  // one and cannot bring dictionaries back.
  newGeneration();
  indexingLog().notice("[remove] all {} dictionaries", dictionaries_.size());
  dictionaries_.clear();
  positionsStale_ = true;
  loadFailures_.clear();
  notifyChange();
}

// ---- groups ----

void DictionaryManager::loadGroups() {
  groups_.clear();
  if (!store_) return;
  std::vector<library::DictionaryGroupListing> listings;
  try {
    listings = store_->groups();
  } catch (const std::exception& error) {
    consoleLog().error("[DictMgr] group load failed: {}", logged(error.what()));
    return;
  } catch (...) {
    consoleLog().error("[DictMgr] group load failed: unknown error");
    return;
  }
  for (const auto& listing : listings) {
    library::DictionaryGroup group;
    group.id = dict::Uuid::parse(listing.group.id).value_or(dict::Uuid::random());
    group.name = listing.group.name;
    group.sortOrder = static_cast<int>(listing.group.sortOrder);
    for (const auto& text : listing.memberIDs) {
      // A member whose text is not a valid identifier is skipped, and the rest of the group is
      // kept.
      if (auto member = dict::Uuid::parse(text)) group.memberIDs.push_back(*member);
    }
    groups_.push_back(std::move(group));
  }
}

dict::Uuid DictionaryManager::createGroup(std::string name) {
  const dict::Uuid id = dict::Uuid::random();
  // A closed manager still returns an identifier, but no group exists under it.
  if (isClosed()) return id;
  int sortOrder = 0;
  if (!groups_.empty()) {
    // One more than the highest order in use, not the number of groups: orders 0 and 3 give 4.
    // Counting would give 2 and place the new group before an existing one.
    sortOrder = std::max_element(groups_.begin(), groups_.end(), [](const auto& a, const auto& b) {
                  return a.sortOrder < b.sortOrder;
                })->sortOrder + 1;
  }
  writeStore([&](library::LibraryStoring& store) { store.upsertGroup({library::upperCaseText(id), name, sortOrder}); });
  groups_.push_back(library::DictionaryGroup{id, std::move(name), {}, sortOrder});
  notifyChange();
  return id;
}

void DictionaryManager::renameGroup(const dict::Uuid& id, std::string name) {
  if (isClosed()) return;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == id; });
  // An unchanged name returns early, without a write or a notification.
  if (it == groups_.end() || it->name == name) return;
  const int sortOrder = it->sortOrder;
  // The store takes a whole group row, so the present sort order is passed along to keep the group
  // in its place.
  writeStore([&](library::LibraryStoring& store) { store.upsertGroup({library::upperCaseText(id), name, sortOrder}); });
  it->name = std::move(name);
  notifyChange();
}

void DictionaryManager::deleteGroup(const dict::Uuid& id) {
  if (isClosed()) return;
  if (std::none_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == id; })) return;
  writeStore([&](library::LibraryStoring& store) { store.deleteGroup(library::upperCaseText(id)); });
  std::erase_if(groups_, [&](const auto& g) { return g.id == id; });
  notifyChange();
}

void DictionaryManager::setGroupMembers(const dict::Uuid& id, const std::vector<dict::Uuid>& memberIDs) {
  if (isClosed()) return;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == id; });
  if (it == groups_.end()) return;
  // Repeats are dropped before the write, so the registry and memory receive the same list.
  std::vector<dict::Uuid> members = withoutRepeats(memberIDs);
  std::vector<std::string> texts;
  texts.reserve(members.size());
  for (const auto& member : members) texts.push_back(library::upperCaseText(member));
  writeStore([&](library::LibraryStoring& store) { store.setGroupMembers(library::upperCaseText(id), texts); });
  it->memberIDs = std::move(members);
  notifyChange();
}

// Applies a new order of the loaded members to the stored list while the members that are not
// loaded keep their places. With [a, x, b, c] stored, x not loaded and the new order [c, a, b],
// the result is [c, x, a, b].
std::vector<dict::Uuid> reorderedMembers(const std::vector<dict::Uuid>& stored, const std::vector<dict::Uuid>& loadedOrder) {
  const std::unordered_set<dict::Uuid> listed(loadedOrder.begin(), loadedOrder.end());
  std::vector<dict::Uuid> result;
  result.reserve(stored.size() + loadedOrder.size());
  auto next = loadedOrder.begin();
  for (const auto& member : stored) {
    if (!listed.contains(member)) {
      result.push_back(member);
    } else if (next != loadedOrder.end()) {
      // The place of a loaded member takes the next one from the new order, whichever member stood
      // there before.
      result.push_back(*next++);
    }
  }
  // Identifiers in the new order that found no place among the stored members are added at the
  // end.
  result.insert(result.end(), next, loadedOrder.end());
  return result;
}

void DictionaryManager::reorderLoadedMembers(const dict::Uuid& groupID, const std::vector<dict::Uuid>& loadedOrder) {
  if (isClosed()) return;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == groupID; });
  if (it == groups_.end()) return;
  const auto next = reorderedMembers(it->memberIDs, loadedOrder);
  // Nothing moved, so the write and the notification are skipped.
  if (next == it->memberIDs) return;
  setGroupMembers(groupID, next);
}

void DictionaryManager::addToGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID) {
  if (isClosed()) return;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == groupID; });
  if (it == groups_.end()) return;
  if (std::find(it->memberIDs.begin(), it->memberIDs.end(), dictionaryID) != it->memberIDs.end()) return;
  // A copy is extended, not the group itself, so the membership in memory stays as it was if the
  // write inside setGroupMembers throws.
  auto members = it->memberIDs;
  members.push_back(dictionaryID);
  setGroupMembers(groupID, members);
}

void DictionaryManager::removeFromGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID) {
  if (isClosed()) return;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == groupID; });
  if (it == groups_.end()) return;
  // Not a member: returning here avoids a needless write and notification.
  if (std::find(it->memberIDs.begin(), it->memberIDs.end(), dictionaryID) == it->memberIDs.end()) return;
  auto members = it->memberIDs;
  std::erase(members, dictionaryID);
  setGroupMembers(groupID, members);
}

std::vector<library::ManagedDictionary> DictionaryManager::members(const dict::Uuid& groupID) const {
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == groupID; });
  if (it == groups_.end()) return {};
  std::vector<library::ManagedDictionary> out;
  for (const auto& member : it->memberIDs) {
    // Members that are not loaded at present are left out of the result but stay in the group, so
    // this can return fewer entries than memberIDs holds. Disabled dictionaries are included.
    if (const auto* dictionary = find(member)) out.push_back(*dictionary);
  }
  return out;
}

// ---- the coordinator's hooks ----

void DictionaryManager::setIndexingEnabled(bool enabled, const dict::Uuid& id) {
  if (isClosed()) return;
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (it == dictionaries_.end()) return;
  // Set before the write, the reverse of setEnabled: the flag holds for this session even if the
  // registry cannot save it.
  it->indexingEnabled = enabled;
  writeStoreLogged([&](library::LibraryStoring& store) { store.setIndexingEnabled(enabled, library::upperCaseText(id)); });
  notifyChange();
}

void DictionaryManager::setFuzzyEnabled(bool enabled, const dict::Uuid& id) {
  if (isClosed()) return;
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (it == dictionaries_.end()) return;
  // As with the indexing flag, memory changes first and a failed write is only logged.
  it->fuzzyEnabled = enabled;
  writeStoreLogged([&](library::LibraryStoring& store) { store.setFuzzyEnabled(enabled, library::upperCaseText(id)); });
  notifyChange();
}

void DictionaryManager::setFullTextEnabled(bool enabled, const dict::Uuid& id) {
  if (isClosed()) return;
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (it == dictionaries_.end()) return;
  // Takes effect in memory whether or not the registry accepts it.
  it->fullTextEnabled = enabled;
  writeStoreLogged([&](library::LibraryStoring& store) { store.setFullTextEnabled(enabled, library::upperCaseText(id)); });
  notifyChange();
}

// Swaps in a new source for a loaded dictionary. The entry is rebuilt in place with the same
// identifier, path and remaining flags, so its position, its group memberships and the index used
// by find stay valid. A null source is ignored.
void DictionaryManager::replaceSource(const dict::Uuid& id, dict::DictionarySourcePtr source,
                                      std::optional<library::DictionaryCompanions> companions, bool indexingEnabled) {
  if (isClosed() || !source) return;
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (it == dictionaries_.end()) return;
  *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::move(source), std::move(companions), it->enabled,
                                   indexingEnabled, it->fullTextEnabled, it->fuzzyEnabled, it->bodyEnabled);
  // Of what changed, only the indexing flag is written here; the new source and its companions are
  // held in memory.
  writeStoreLogged(
      [&](library::LibraryStoring& store) { store.setIndexingEnabled(indexingEnabled, library::upperCaseText(id)); });
  notifyChange();
}

}  // namespace tarnwick::manager
