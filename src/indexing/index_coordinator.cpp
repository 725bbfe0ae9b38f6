/*
 * Decides which folder a dictionary's index files live in, and builds, adopts, removes and
 * searches those files. The coordinator's state is changed on the UI executor, while hashing,
 * loading and searching run on the task pool and post their results back. A build or a mutation
 * first waits for the write gate of its folder, then checks that nothing overtook it in the
 * meantime: mutations compare the machine's state and the folder's generation, builds compare
 * deletion epochs. Both hold their grant until their file work is over, and both count as activity
 * that awaitClosed() waits for.
 */
#include "indexing/index_coordinator.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/regular_file.h"
#include "dict/dictionary_aggregator.h"
#include "dict/open_context.h"
#include "indexes/checkpointed_build.h"
#include "indexing/index_handlers.h"
#include "library/format_table.h"
#include "runtime/channel.h"

namespace tarnwick::indexing {

using library::IndexFamily;
using library::IndexStorage;
using library::IndexType;
using library::ManagedDictionary;

namespace {

// How often a managed build's progress is relayed while its format-level build runs.
constexpr std::chrono::milliseconds kRelayPause{50};

bool isRemoveDictionary(const IndexMutationMachine::Request& request) {
  return std::holds_alternative<IndexMutationMachine::RemoveDictionary>(request.kind);
}

}  // namespace

// One managed build, shared by its run on the UI executor and the cancel handlers (which may
// run on any thread and touch only `cancel` and `own`).
struct IndexCoordinator::ManagedRun {
  IndexType type = IndexType::body;
  ManagedDictionary dictionary;
  // Taken when the build is asked for, so a switch changed while the run waits for the gate does
  // not alter it.
  library::LoadSpec request;
  IndexStorage storage;
  // Names the folder to the write gate and is part of the keys into the generation and epoch maps.
  std::string folder;
  // The deletion epochs of the folder and of this index type when the build was asked for, empty
  // if no removal had been recorded. buildGranted() compares them with the current ones to notice
  // a removal asked for while the run waited.
  std::optional<dict::Uuid> directoryEpoch;
  std::optional<dict::Uuid> familyEpoch;
  dict::Uuid buildID;
  // Handed to the format-level build. When it empties, the build's tasks are over and buildEnded()
  // is posted.
  std::shared_ptr<library::IndexBuildLifetime> own = std::make_shared<library::IndexBuildLifetime>();
  // A caller's lifetime, if one was passed. The run enters it in managedBuild() and has to leave
  // it on whichever path ends the run, or the caller would wait for good.
  std::shared_ptr<library::IndexBuildLifetime> outer;
  library::IndexBuildLifetime::TaskID outerTask = 0;
  std::stop_source cancel;
  runtime::Channel<library::IndexingProgress> out{runtime::BufferingPolicy::unbounded()};
  // Held from buildGranted() to finishBuild(), which keeps other holders of the gate off the
  // folder for that time.
  std::optional<library::IndexWriteGate::Grant> grant;
  // Empty before the build is granted and again after finishBuild(), so relayProgress() tests it
  // before use.
  std::optional<library::IndexBuildStream> inner;
  // The failure thrown by the inner stream, kept until buildEnded() passes it on. Once it is set,
  // drainProgress() reads no further.
  std::exception_ptr error;
  // Set by finishBuild(). Relay timers and end checks still queued at that moment see it and do
  // nothing.
  bool ended = false;

  explicit ManagedRun(ManagedDictionary d) : dictionary(std::move(d)) {}
};

std::shared_ptr<IndexCoordinator> IndexCoordinator::make(std::weak_ptr<DictionaryRegistry> registry,
                                                         runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                         Options options) {
  // The object must be owned by a shared_ptr: its methods give weak_from_this() to posted work,
  // and without such an owner those weak pointers would be empty and the callbacks would be
  // dropped.
  return std::shared_ptr<IndexCoordinator>(new IndexCoordinator(std::move(registry), ui, pool, std::move(options)));
}

IndexCoordinator::IndexCoordinator(std::weak_ptr<DictionaryRegistry> registry, runtime::UiExecutor& ui,
                                   runtime::TaskPool& pool, Options options)
    : registry_(std::move(registry)),
      ui_(ui),
      pool_(pool),
      handlers_(options.handlers ? std::move(options.handlers) : std::make_shared<const IndexHandlers>()),
      loadSource_(std::move(options.loadSource)) {
  // Without a loader in the options, a dictionary is loaded by the type registered for its format,
  // with a default open context.
  if (!loadSource_) {
    loadSource_ = [](dict::DictionaryFormat format, const library::LoadSpec& request, const IndexStorage& storage) {
      return library::DictionaryTypes::typeFor(format).load(request, storage, dict::OpenContext{});
    };
  }
}

IndexCoordinator::~IndexCoordinator() {
  for (auto& [id, task] : keyTasks_) task.cancel();
  // The runtime is made on first use, so a coordinator that never handled a mutation has none to
  // tear down.
  if (mutationsStorage_) mutationsStorage_->teardown();
}

// ---- the library, read through the weak registry ----

std::vector<ManagedDictionary> IndexCoordinator::dictionaries() const {
  // Once the registry is gone, the readers of the library answer with empty values, so callers see
  // a library without dictionaries instead of failing.
  if (auto r = registry()) return r->dictionaries();
  return {};
}

std::function<void()> IndexCoordinator::onChange() const {
  if (auto r = registry()) return r->onChange();
  return {};
}

void IndexCoordinator::setOnIndexDamaged(std::function<void(const dict::Uuid&, IndexType)> hook) {
  onIndexDamaged_ = std::move(hook);
  if (!onIndexDamaged_) {
    damageWatch_.reset();
    return;
  }
  // One watch serves successive hooks: the hook is read from the member when a report is made, so
  // replacing it needs no new watch.
  if (damageWatch_) return;
  // A file marked damaged while answering (a look-up, near words, a search), on the thread that
  // marked it. A file a build writes is that build's own affair, and only a file that carries the
  // mark is reported: a build the user stopped is resumed at the next start only.
  damageWatch_ = library::watchIndexDamage([weak = weak_from_this()](const std::filesystem::path& file) {
    // These checks run on the marking thread and use only the path, so a file that need not be
    // reported costs the UI executor nothing.
    if (isBeingWritten(file) ||
        library::CheckpointedIndexBuild::storedMeta(file, library::MetaKey::buildState) !=
            std::optional<std::string>(library::kBuildStateDamaged)) {
      return;
    }
    const auto self = weak.lock();
    if (!self) return;
    // The posted task captures the weak pointer and not `self`, so a report still queued does not
    // keep the coordinator alive.
    self->ui_.post([weak, file] {
      if (const auto coordinator = weak.lock()) coordinator->damagedFileMarked(file);
    });
  });
}

// Finds the owner of a marked file by naming the files of each loaded dictionary and comparing
// paths. Dictionaries that share an index key name the same file, so each of them gets its own
// report.
void IndexCoordinator::damagedFileMarked(const std::filesystem::path& file) {
  if (!onIndexDamaged_) return;
  const IndexStorage storage = indexStorage();
  for (const ManagedDictionary& dictionary : dictionaries()) {
    try {
      const std::string key = indexKey(dictionary.id());
      for (const IndexFamily family : library::kAllIndexFamilies) {
        if (storage.url(family, key) != file) continue;
        // The fuzzy index consists of two files, trigram and phonetic, and damage to either one is
        // reported as damage to the fuzzy index.
        reportDamage(dictionary.id(), family == IndexFamily::body       ? IndexType::body
                                      : family == IndexFamily::fullText ? IndexType::fullText
                                                                        : IndexType::fuzzy);
      }
    } catch (...) {
      // A dictionary whose file cannot be named has no file that was marked.
    }
  }
}

void IndexCoordinator::reportDamage(const dict::Uuid& id, IndexType type) {
  // A dictionary and type are reported once, until a successful build clears the entry in
  // finishBuild(). With no hook set nothing is recorded, so damage met then can still be reported
  // after a hook is installed.
  if (!onIndexDamaged_ || !damageReported_[id].insert(type).second) return;
  onIndexDamaged_(id, type);
}

void IndexCoordinator::setOnChange(std::function<void()> hook) {
  if (auto r = registry()) r->setOnChange(std::move(hook));
}

std::shared_ptr<library::LibraryStoring> IndexCoordinator::store() const {
  if (auto r = registry()) return r->store();
  return nullptr;
}

IndexStorage IndexCoordinator::indexStorage() const {
  if (auto r = registry()) return r->indexStorage();
  return IndexStorage{};
}

const ManagedDictionary* IndexCoordinator::loaded(const dict::Uuid& id) const {
  // The registry owns this coordinator: while it answers here, it outlives the caller's use.
  auto r = registry();
  return r ? r->find(id) : nullptr;
}

// Turns a failure to name the folder into an empty result. Callers take that as there being no
// folder to work on.
std::optional<std::string> IndexCoordinator::folderOf(const IndexStorage& storage, const std::string& key) {
  try {
    return storage.directoryURLForKey(key).string();
  } catch (...) {
    return std::nullopt;
  }
}

// ---- keys ----

std::string IndexCoordinator::baseKey(const dict::Uuid& id) const {
  if (auto dictionary = loaded(id)) return dictionary->indexKey();
  // An id that is not in the library still gets a stable key, made from the id itself.
  return library::upperCaseText(id);
}

// Answers at once, without waiting for disk. Until the key is confirmed the answer is the base
// key, and a check is started in the background, so a later call may return another key, such as
// "K-2" after "K". Code that spans several steps must therefore remember the key it began with, as
// MutationContext does.
std::string IndexCoordinator::indexKey(const dict::Uuid& id) {
  if (const auto cached = confirmedKeyCache_.find(id); cached != confirmedKeyCache_.end()) return cached->second;
  std::string base = baseKey(id);
  resolveConfirmedKey(id, base);
  return base;
}

void IndexCoordinator::resolveConfirmedKey(const dict::Uuid& id, const std::string& base, bool again) {
  // One check at a time per dictionary: indexKey() is called very often, and each call before the
  // confirmation would otherwise start another hash.
  if (closed_ || resolving_.contains(id)) return;
  const auto dictionary = loaded(id);
  // Without a source file there is nothing to hash. The dictionary stays on its base key
  // unconfirmed, and the next indexKey() call tries again.
  if (!dictionary || !dictionary->sourceURL()) return;
  resolving_.insert(id);
  // The hash is taken of the file the index files are stamped by (Body.data of a bundle).
  const std::filesystem::path source = library::indexStampPath(dictionary->format(), *dictionary->sourceURL());
  const IndexStorage storage = indexStorage();
  // Keys of this base that other loaded dictionaries were already confirmed to (walking the
  // confirmed keys, not the library: a library asking for a thousand keys at once stays linear).
  std::vector<KeyClaim> claims;
  for (const auto& [otherID, key] : confirmedKeyCache_) {
    // Picks the base key and its numbered variants. For base "K" that is "K" and "K-2", but not
    // "K2".
    if (otherID == id || (key != base && !key.starts_with(base + "-"))) continue;
    const ManagedDictionary* other = loaded(otherID);
    if (other == nullptr) continue;
    KeyClaim claim{otherID, key, std::nullopt, std::nullopt};
    // A hash already known is passed along. Otherwise the path goes with the claim, so the slow
    // hashing happens on the pool. With neither, the claim's content stays unknown, and
    // confirmKey() treats it as different.
    if (const auto hash = sourceHashes_.find(otherID); hash != sourceHashes_.end()) {
      claim.hash = hash->second;
    } else if (other->sourceURL()) {
      claim.source = library::indexStampPath(other->format(), *other->sourceURL());
    }
    claims.push_back(std::move(claim));
  }
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  // Captured apart from the coordinator so the task can post its result without holding the
  // coordinator. The executor has to outlive the tasks.
  runtime::UiExecutor* ui = &ui_;
  keyTasks_[id] = pool_.submit(runtime::TaskPriority::utility,
                               [weak, ui, id, base, again, source, storage, claims = std::move(claims)](std::stop_token stop) mutable {
    if (stop.stop_requested()) return;
    ConfirmedKey confirmed = confirmKey(base, source, storage, std::move(claims));
    if (stop.stop_requested()) return;
    // The caches belong to the UI executor, so the result is applied there, after checking that it
    // is still wanted.
    ui->post([weak, id, base, again, confirmed = std::move(confirmed)] {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      const auto task = self->keyTasks_.find(id);
      if (task == self->keyTasks_.end() || task->second.isCancelled()) return;
      // Both entries must go before the loop below: a second check started there would be turned
      // away by the `resolving_` guard while this id is still in it.
      self->keyTasks_.erase(task);
      self->resolving_.erase(id);
      // The dictionary left the library while its file was hashed, so nothing is cached for it.
      if (!self->loaded(id)) return;
      // emplace keeps a hash that was recorded in the meantime.
      for (const auto& [owner, hash] : confirmed.claimHashes) self->sourceHashes_.emplace(owner, hash);
      // Another dictionary may have been confirmed to the same key while this one was worked
      // out; unless both are known to hold the same content, work it out again with that claim.
      for (const auto& [other, key] : self->confirmedKeyCache_) {
        if (other == id || key != confirmed.key || !self->loaded(other)) continue;
        const auto otherHash = self->sourceHashes_.find(other);
        // Two dictionaries A and B with base "K" may be checked at the same time, neither seeing
        // the other. With no files stored, both get "K" without a hash. A is cached first; B then
        // finds the same key with unknown content and is checked again with A as a claim. This
        // time both are hashed: equal content leaves B on "K", different content gives "K-2".
        // `again` limits this to one extra round.
        if (!again && (!confirmed.hash || otherHash == self->sourceHashes_.end() || otherHash->second != *confirmed.hash)) {
          self->resolveConfirmedKey(id, base, true);
          return;
        }
      }
      if (confirmed.hash) self->sourceHashes_[id] = *confirmed.hash;
      self->confirmedKeyCache_[id] = confirmed.key;
    });
  });
}

// Records a key that was worked out elsewhere, sparing the background check. A key already
// confirmed is not replaced.
void IndexCoordinator::adoptConfirmedKey(const dict::Uuid& id, const std::string& key,
                                         const std::optional<std::string>& hash) {
  if (closed_ || !loaded(id) || confirmedKeyCache_.contains(id)) return;
  // Another dictionary confirmed to the key keeps it unless both are known to hold one content.
  for (const auto& [other, claimed] : confirmedKeyCache_) {
    if (other == id || claimed != key || !loaded(other)) continue;
    const auto otherHash = sourceHashes_.find(other);
    // The dictionary stays unconfirmed here, so the next indexKey() call starts the ordinary
    // check, which sees the other's claim.
    if (!hash || otherHash == sourceHashes_.end() || otherHash->second != *hash) return;
  }
  if (hash) sourceHashes_[id] = *hash;
  confirmedKeyCache_[id] = key;
}

// Runs on the pool and works from its arguments alone, touching no coordinator state. It looks for
// the first key, starting with the base, whose stored files carry this source's hash or none, and
// which no dictionary of other content has claimed.
IndexCoordinator::ConfirmedKey IndexCoordinator::confirmKey(const std::string& baseKey,
                                                            const std::optional<std::filesystem::path>& source,
                                                            const IndexStorage& storage, std::vector<KeyClaim> claims) {
  // The files under one key are stamped with the source they were built from, so the first hash
  // found among the families stands for the key.
  const auto storedHash = [&](const std::string& key) -> std::optional<std::string> {
    for (IndexFamily family : library::kAllIndexFamilies) {
      std::filesystem::path file;
      try {
        file = storage.url(family, key);
      } catch (...) {
        continue;
      }
      if (auto hash = library::CheckpointedIndexBuild::storedSourceHash(file)) return hash;
    }
    return std::nullopt;
  };
  const std::optional<std::string> stored = storedHash(baseKey);
  // The cheap way out: with no stamped file and no claim, the base key is free and the source is
  // not hashed at all. The missing hash tells the caller that the content is unknown.
  if ((!stored && claims.empty()) || !source) return {baseKey, std::nullopt};
  const std::optional<std::string> hash = library::SourceHash::compute(*source);
  // A source that cannot be hashed can be compared with nothing, so it stays on the base key.
  if (!hash) return {baseKey, std::nullopt};
  std::vector<std::pair<dict::Uuid, std::string>> claimHashes;
  for (KeyClaim& claim : claims) {
    if (claim.hash || !claim.source) continue;
    claim.hash = library::SourceHash::compute(*claim.source);
    // Hashes worked out for other dictionaries are returned as well, so the caller can cache them
    // and later checks need not read those files again.
    if (claim.hash) claimHashes.emplace_back(claim.owner, *claim.hash);
  }
  // A claim by a dictionary whose content is unknown or different keeps the key from us.
  const auto claimedByOther = [&](const std::string& key) {
    for (const KeyClaim& claim : claims) {
      if (claim.key == key && (!claim.hash || *claim.hash != *hash)) return true;
    }
    return false;
  };
  // A stored file with no hash does not block a key; a hash of other content does.
  const auto acceptable = [&](const std::string& key, const std::optional<std::string>& there) {
    return (!there || *there == *hash) && !claimedByOther(key);
  };
  if (acceptable(baseKey, stored)) return {baseKey, hash, std::move(claimHashes)};
  // Numbering starts at 2 because the base key counts as the first. If "K" is stamped with other
  // content and "K-2" is claimed by a different dictionary, the result is "K-3". The loop ends
  // because stored files and claims are finite.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = baseKey + "-" + std::to_string(n);
    if (acceptable(candidate, storedHash(candidate))) return {std::move(candidate), hash, std::move(claimHashes)};
  }
}

// ---- sharing and usability ----

bool IndexCoordinator::indexKeyShared(const std::string& key, const dict::Uuid& excluding) {
  for (const ManagedDictionary& dictionary : dictionaries()) {
    // Keys not yet confirmed are compared by their base. Two dictionaries with the same base
    // therefore count as sharers until the check tells them apart, and deleteIndexes() keeps the
    // files meanwhile.
    if (dictionary.id() != excluding && indexKey(dictionary.id()) == key) return true;
  }
  return false;
}

std::vector<dict::Uuid> IndexCoordinator::indexSharers(const dict::Uuid& id) {
  const std::string key = loaded(id) ? indexKey(id) : library::upperCaseText(id);
  std::vector<dict::Uuid> sharers;
  for (const ManagedDictionary& dictionary : dictionaries()) {
    if (dictionary.id() != id && indexKey(dictionary.id()) == key) sharers.push_back(dictionary.id());
  }
  return sharers;
}

bool IndexCoordinator::isIndexUsable(IndexType type, const dict::Uuid& id) {
  const auto dictionary = loaded(id);
  if (!dictionary) return false;
  return handlers_->handler(type).isUsable(*dictionary, indexKey(id), indexStorage());
}

// Returns a check that can be run later without the coordinator or the registry: it holds copies
// of the dictionary, key and storage and a share in the handlers. It answers for the state at the
// time of this call and turns a failure into false.
std::function<bool()> IndexCoordinator::usabilityCheck(IndexType type, const dict::Uuid& id) {
  const auto dictionary = loaded(id);
  if (!dictionary) return [] { return false; };
  return [handlers = handlers_, type, dictionary = *dictionary, key = indexKey(id), storage = indexStorage()] {
    try {
      return handlers->handler(type).isUsable(dictionary, key, storage);
    } catch (...) {
      return false;
    }
  };
}

bool IndexCoordinator::isBuildInterrupted(IndexType type, const dict::Uuid& id) {
  if (!loaded(id)) return false;
  try {
    const IndexStorage storage = indexStorage();
    const std::string key = indexKey(id);
    std::vector<IndexFamily> families{IndexFamily::body};
    if (type == IndexType::fuzzy) families = {IndexFamily::fuzzy, IndexFamily::phonetic};
    if (type == IndexType::fullText) families = {IndexFamily::fullText};
    // One of the fuzzy index's two files without the other: its build stopped between them (the
    // trigram file is written first), or one was removed. Only a build makes both again.
    std::size_t present = 0;
    bool written = false;
    for (const IndexFamily family : families) {
      // The error is ignored, so a file whose status cannot be read counts as absent here.
      // symlink_status does not follow links, so a link counts as present even when its target is
      // missing.
      std::error_code error;
      if (std::filesystem::exists(std::filesystem::symlink_status(storage.url(family, key), error))) ++present;
      // A running build of the fuzzy index also has one file without the other for a while; that
      // is work in progress and not an interrupted build.
      written = written || isBeingWritten(storage.url(family, key));
    }
    // Can hold just for the fuzzy index, the one type with two files. One of two present means a
    // build is due; none or both present leads on to the checks of each file.
    if (present > 0 && present < families.size() && !written) return true;
    for (const IndexFamily family : families) {
      // A build stopped midway, and every file that fails the checks a store makes before it
      // answers (emptied, random bytes, cut short, schema-less, marked damaged, another key's
      // copied here, a link in its place): none is ever used, so its build is due as a stopped
      // one is, and the promise of a damaged index's rebuild is kept.
      const std::filesystem::path file = storage.url(family, key);
      if (!isBeingWritten(file) && library::CheckpointedIndexBuild::needsBuildingAnew(file)) return true;
    }
  } catch (...) {
  }
  return false;
}

bool IndexCoordinator::needsFuzzyIndex(const dict::Uuid& id) {
  const auto dictionary = loaded(id);
  if (!dictionary) return false;
  return handlers_->handler(IndexType::fuzzy).needs(*dictionary, indexKey(id), indexStorage());
}

bool IndexCoordinator::needsFullTextIndex(const dict::Uuid& id) {
  const auto dictionary = loaded(id);
  if (!dictionary) return false;
  return handlers_->handler(IndexType::fullText).needs(*dictionary, indexKey(id), indexStorage());
}

// True when none of the index's files exists, judged with more care than isBuildInterrupted():
// whatever leaves the absence in doubt answers false. The body index is left out and answers
// false.
bool IndexCoordinator::isBuildNeverBegun(IndexType type, const dict::Uuid& id) {
  if (type == IndexType::body || !loaded(id)) return false;
  try {
    const IndexStorage storage = indexStorage();
    const std::string key = indexKey(id);
    const std::vector<IndexFamily> families = type == IndexType::fuzzy
                                                  ? std::vector<IndexFamily>{IndexFamily::fuzzy, IndexFamily::phonetic}
                                                  : std::vector<IndexFamily>{IndexFamily::fullText};
    for (const IndexFamily family : families) {
      std::error_code error;
      const auto status = std::filesystem::symlink_status(storage.url(family, key), error);
      // A missing file may itself set the error code, which is expected. Another error, such as a
      // denied folder, means the file could exist unseen.
      if (error && error != std::errc::no_such_file_or_directory) return false;
      if (std::filesystem::exists(status)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool IndexCoordinator::hasFullTextIndex(const dict::Uuid& id) {
  // A switch on is enough: a full-text search over an index not built yet names the dictionary
  // as not searched, rather than the reader hiding the mode that the Indexing pane shows on.
  const auto dictionary = loaded(id);
  return dictionary && dictionary->fullTextEnabled;
}

void IndexCoordinator::setSwitch(DictionaryRegistry& registry, IndexType type, bool on, const dict::Uuid& id) {
  switch (type) {
    case IndexType::body: registry.setIndexingEnabled(on, id); break;
    case IndexType::fuzzy: registry.setFuzzyEnabled(on, id); break;
    case IndexType::fullText: registry.setFullTextEnabled(on, id); break;
  }
}

void IndexCoordinator::enableIndex(IndexType type, const dict::Uuid& id) {
  auto r = registry();
  if (closed_ || !r || !loaded(id)) return;
  // Invalidate goes to the machine before the Adopt below, so it concerns earlier requests for
  // this unit and not the new one.
  invalidate(IndexUnit{id, type});
  setSwitch(*r, type, true, id);
  // Turning on the body index also asks for the source to be loaded again with indexing on. The
  // other two types need just their switch, as searches go to their files directly.
  if (type == IndexType::body) {
    submitMutation(Request{IndexUnit{id, IndexType::body}, dict::Uuid::random(), IndexMutationMachine::Adopt{}});
  }
}

// Clears the switch and leaves the files in place; removeIndexFile() is what deletes them. The id
// need not be loaded.
void IndexCoordinator::disableIndex(IndexType type, const dict::Uuid& id) {
  auto r = registry();
  if (closed_ || !r) return;
  invalidate(IndexUnit{id, type});
  setSwitch(*r, type, false, id);
}

// ---- mutations ----

runtime::Runtime<IndexMutationMachine>& IndexCoordinator::mutations() {
  if (!mutationsStorage_) {
    std::weak_ptr<IndexCoordinator> weak = weak_from_this();
    runtime::UiExecutor* ui = &ui_;
    // The machine's work is posted to the UI executor. `done` has to be called even when the
    // coordinator is gone, since it is how the machine learns that the request has ended.
    IndexMutationMachine machine([weak, ui](const Request& request, std::function<void()> done) {
      ui->post([weak, request, done = std::move(done)]() mutable {
        if (auto self = weak.lock()) {
          self->performMutation(request, std::move(done));
        } else {
          done();
        }
      });
    });
    mutationsStorage_ =
        std::make_unique<runtime::Runtime<IndexMutationMachine>>(ui_, mutationWaits_, mutationState_, std::move(machine));
    mutationsStorage_->observe([weak](const IndexMutationMachine::State& state) {
      auto self = weak.lock();
      if (!self) return;
      // isCurrent() reads this copy, so it must follow each state the machine reports.
      self->mutationState_ = state;
      std::vector<dict::Uuid> over;
      for (const auto& [id, context] : self->mutationContexts_) {
        // A request under way still needs its context and forgets it at its own end. The others
        // are over once the state no longer lists them, or once the state holds no request list at
        // all.
        if (self->activeMutations_.contains(id)) continue;
        const auto* requests = std::get_if<IndexMutationMachine::Requests>(&state);
        if (!requests || std::none_of(requests->begin(), requests->end(),
                                      [&](const auto& item) { return item.second.id == id; })) {
          over.push_back(id);
        }
      }
      // A second loop, because forgetMutation() erases from the map walked above.
      for (const auto& id : over) self->forgetMutation(id);
    });
  }
  return *mutationsStorage_;
}

void IndexCoordinator::invalidate(const IndexUnit& unit) { mutations().send(IndexMutationMachine::Invalidate{unit}); }

void IndexCoordinator::submitMutation(const Request& request) {
  // The runtime and its observer are set up before the context is stored below, since the observer
  // forgets contexts whose request is missing from the state it sees.
  mutations();
  const auto remembered = deletionKeys_.find(request.unit.dictionaryID);
  // For a deletion the key was remembered by deleteIndexes(). The dictionary may have left the
  // library since, and an unconfirmed key would then come out as the upper-case id, naming another
  // folder.
  const std::string key =
      remembered != deletionKeys_.end() ? remembered->second : indexKey(request.unit.dictionaryID);
  const IndexStorage storage = indexStorage();
  const std::optional<std::string> folder = folderOf(storage, key);
  // Nothing is submitted without a folder. removeIndexFile() notices this by the missing context.
  if (!folder) return;
  OperationKey operation = OperationKey::family(*folder, request.unit.type);
  if (isRemoveDictionary(request)) {
    operation = OperationKey::directory(*folder);
    // Removing the whole folder also overtakes pending work on its single indexes, so their
    // generations are renewed too.
    for (IndexType type : library::kAllIndexTypes) generations_[OperationKey::family(*folder, type)] = dict::Uuid::random();
  }
  // Context and generation must be stored before the request is sent, because performMutation()
  // and isInGeneration() look them up by the request's id.
  mutationContexts_.insert_or_assign(request.id, MutationContext{key, storage, operation});
  generations_[operation] = request.id;
  mutations().send(IndexMutationMachine::Submit{request});
}

// Asks whether the machine still holds exactly this request for its dictionary and type.
// isInGeneration() adds what this cannot see: work on the same folder begun through another
// dictionary that shares it.
bool IndexCoordinator::isCurrent(const Request& request) const {
  const Request* inForce = IndexMutationMachine::inForce(mutationState_, request.unit);
  return inForce && *inForce == request;
}

bool IndexCoordinator::isInGeneration(const Request& request) const {
  const auto context = mutationContexts_.find(request.id);
  if (context == mutationContexts_.end()) return false;
  const auto generation = generations_.find(context->second.operation);
  return generation != generations_.end() && generation->second == request.id;
}

// Switches the index off, then asks for its file to be deleted. `removed` is posted and not called
// inline, also when there is nothing to do, so a caller never sees it run inside this call.
void IndexCoordinator::removeIndexFile(IndexType type, const dict::Uuid& id, bool deleteShared,
                                       std::function<void()> removed) {
  if (!removed) removed = [] {};
  if (closed_ || !loaded(id)) {
    ui_.post(std::move(removed));
    return;
  }
  disableIndex(type, id);
  if (auto folder = folderOf(indexStorage(), indexKey(id))) {
    // Renewed now and not just when the file goes, so a build already waiting for the gate finds a
    // changed epoch and gives up.
    deletionEpochs_[OperationKey::family(*folder, type)] = dict::Uuid::random();
    forgetOpenFiles(*folder);
  }
  const Request request{IndexUnit{id, type}, dict::Uuid::random(), IndexMutationMachine::Remove{deleteShared}};
  submitMutation(request);
  if (mutationContexts_.contains(request.id)) {
    removalWaiters_[request.id] = std::move(removed);
  } else {
    ui_.post(std::move(removed));  // no folder to remove from
  }
}

// Ends the record of a request. extract() takes the waiter out of the map before it is posted, so
// it cannot be posted a second time, and a request without a waiter just loses its context.
void IndexCoordinator::forgetMutation(const dict::Uuid& requestID) {
  mutationContexts_.erase(requestID);
  if (auto waiter = removalWaiters_.extract(requestID)) ui_.post(std::move(waiter.mapped()));
}

void IndexCoordinator::deleteIndexes(const dict::Uuid& id) {
  if (closed_) return;
  const std::string key = indexKey(id);
  // Another dictionary still uses these files, so they stay.
  if (indexKeyShared(key, id)) return;
  // Remembered before the request is sent, for submitMutation() to use after the dictionary has
  // left the library.
  deletionKeys_[id] = key;
  if (auto folder = folderOf(indexStorage(), key)) {
    deletionEpochs_[OperationKey::directory(*folder)] = dict::Uuid::random();
    forgetOpenFiles(*folder);
  }
  for (IndexType type : library::kAllIndexTypes) invalidate(IndexUnit{id, type});
  // Deletion of the whole folder is filed under the body unit. It is sent after the three units
  // were invalidated, so those messages do not concern it.
  submitMutation(Request{IndexUnit{id, IndexType::body}, dict::Uuid::random(), IndexMutationMachine::RemoveDictionary{}});
}

// Gives the folder's deletion epoch and the body index's, in that order, or nothing if the folder
// cannot be named. A caller that compares two answers can tell whether a removal was recorded in
// between.
std::vector<std::optional<dict::Uuid>> IndexCoordinator::bodyEpoch(const std::string& key) const {
  const std::optional<std::string> folder = folderOf(indexStorage(), key);
  if (!folder) return {};
  const auto epochOf = [&](const OperationKey& operation) -> std::optional<dict::Uuid> {
    const auto found = deletionEpochs_.find(operation);
    if (found == deletionEpochs_.end()) return std::nullopt;
    return found->second;
  };
  return {epochOf(OperationKey::directory(*folder)), epochOf(OperationKey::family(*folder, IndexType::body))};
}

// First stage of a mutation: drops a request that is no longer in force, marks the rest active and
// waits for the folder's gate. The work itself starts in mutationGranted().
void IndexCoordinator::performMutation(const Request& request, std::function<void()> done) {
  const auto context = mutationContexts_.find(request.id);
  if (!isCurrent(request) || context == mutationContexts_.end()) {
    done();
    return;
  }
  // Marked before the wait, so that the observer keeps the context and checkClosed() counts the
  // request as unfinished.
  activeMutations_.insert(request.id);
  const std::optional<std::string> folder = folderOf(context->second.storage, context->second.key);
  if (!folder) {
    activeMutations_.erase(request.id);
    forgetMutation(request.id);
    activityChanged();
    done();
    return;
  }
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  runtime::UiExecutor* ui = &ui_;
  library::IndexWriteGate::shared().acquire(
      *folder, {}, [weak, ui, request, folder = *folder, done](std::optional<library::IndexWriteGate::Grant> grant) {
        // The callbacks are copyable functions that share one grant. Holding it through a
        // shared_ptr lets whichever path ends the request release it with reset().
        auto held = std::make_shared<std::optional<library::IndexWriteGate::Grant>>(std::move(grant));
        ui->post([weak, request, folder, done, held] {
          if (auto self = weak.lock()) {
            self->mutationGranted(request, folder, held, done);
          } else {
            held->reset();
            done();
          }
        });
      });
}

void IndexCoordinator::mutationGranted(const Request& request, const std::string& folder, Grant grant,
                                       std::function<void()> done) {
  const auto found = mutationContexts_.find(request.id);
  // Checked anew, since a newer request, a build or close() may have come while this one waited. A
  // request overtaken here gives the gate back without touching a file.
  if (found == mutationContexts_.end() || !isCurrent(request) || !isInGeneration(request)) {
    grant->reset();
    activeMutations_.erase(request.id);
    forgetMutation(request.id);
    activityChanged();
    done();
    return;
  }
  // A copy, because the map entry may be erased while a load started below is still running.
  const MutationContext context = found->second;
  // The common ending handed to each kind of work. It must run once the work is over, as the gate
  // stays held and the request stays active until then.
  auto next = [weak = weak_from_this(), request, grant, done] {
    if (auto self = weak.lock()) {
      self->endMutation(request, grant, done);
    } else {
      grant->reset();
      done();
    }
  };
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, IndexMutationMachine::Adopt>) {
          performAdopt(request, context, next);
        } else if constexpr (std::is_same_v<K, IndexMutationMachine::RemoveDictionary>) {
          performRemoveDictionary(request, context, folder);
          // Folder removal is done when the call returns. The other two kinds may still be waiting
          // for a load, so they are given `next` to call themselves.
          next();
        } else {
          performRemove(request, context, folder, kind.deleteShared, next);
        }
      },
      request.kind);
}

void IndexCoordinator::endMutation(const Request& request, Grant grant, std::function<void()> done) {
  // The hook runs while the gate is still held, and currency is asked before done() ends the
  // request. A request overtaken during its work reports no change.
  if (isCurrent(request)) {
    if (auto hook = onChange()) hook();
  }
  grant->reset();
  activeMutations_.erase(request.id);
  forgetMutation(request.id);
  // Called after the request has left the active set, since checkClosed() looks at that set again.
  activityChanged();
  done();
}

// The indexing switch is a parameter because callers need it apart from the dictionary's own:
// adopting loads with it on, and moving a reader off the body file loads with it off.
library::LoadSpec IndexCoordinator::loadSpecOf(const ManagedDictionary& dictionary, bool indexingEnabled) {
  library::LoadSpec request;
  request.id = dictionary.id();
  // The spec needs a path even for a dictionary without a source; /dev/null exists and reads as
  // empty.
  request.url = dictionary.sourceURL().value_or(std::filesystem::path("/dev/null"));
  request.enabled = dictionary.enabled;
  request.indexingEnabled = indexingEnabled;
  request.fullTextEnabled = dictionary.fullTextEnabled;
  request.fuzzyEnabled = dictionary.fuzzyEnabled;
  request.bodyEnabled = dictionary.bodyEnabled;
  request.indexKey = indexKey(dictionary.id());
  return request;
}

// Loads a source on the pool and hands the result to `then` on the UI executor. A load that throws
// arrives as an empty result, so callers have one failure case to handle.
void IndexCoordinator::loadOnPool(const ManagedDictionary& dictionary, library::LoadSpec request, IndexStorage storage,
                                  std::function<void(std::optional<library::LoadResult>)> then) {
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  runtime::UiExecutor* ui = &ui_;
  const dict::DictionaryFormat format = dictionary.format();
  LoadSource load = loadSource_;
  pool_.submit(runtime::TaskPriority::userInitiated,
               [weak, ui, format, load, request = std::move(request), storage = std::move(storage),
                then = std::move(then)](std::stop_token) {
                 std::optional<library::LoadResult> result;
                 try {
                   result = load(format, request, storage);
                 } catch (...) {
                   result.reset();
                 }
                 ui->post([weak, then, result = std::move(result)]() mutable {
                   // `then` is skipped once the coordinator is gone. The lambdas in performAdopt()
                   // and performRemove() capture `this` and rely on it.
                   if (weak.lock()) then(std::move(result));
                 });
               });
}

void IndexCoordinator::performAdopt(const Request& request, const MutationContext& context, std::function<void()> next) {
  const auto dictionary = loaded(request.unit.dictionaryID);
  if (!dictionary) {
    next();
    return;
  }
  loadOnPool(*dictionary, loadSpecOf(*dictionary, true), context.storage,
             [this, request, next](std::optional<library::LoadResult> result) {
               // If the load failed or the request was overtaken meanwhile, the dictionary keeps
               // the source it has.
               if (result && result->source && isCurrent(request) && isInGeneration(request)) {
                 if (auto r = registry()) {
                   r->replaceSource(request.unit.dictionaryID, result->source, result->companions, true);
                 }
               }
               next();
             });
}

void IndexCoordinator::performRemoveDictionary(const Request& request, const MutationContext& context,
                                               const std::string& folder) {
  bool inUse = false;
  for (const ManagedDictionary& dictionary : dictionaries()) {
    // Looked up again because the library may have changed during the wait: a dictionary that has
    // come to use this key keeps the folder. The requester counts as well if it is still loaded.
    if (indexKey(dictionary.id()) == context.key) {
      inUse = true;
      break;
    }
  }
  if (!inUse) {
    // The epoch changes before the files go, so builds queued at the gate for this folder give up
    // when granted.
    deletionEpochs_[OperationKey::directory(folder)] = dict::Uuid::random();
    forgetOpenFiles(folder);
    std::error_code ignored;
    // Errors are ignored, and the request ends normally even if some file could not be deleted.
    std::filesystem::remove_all(folder, ignored);
  }
  // What was remembered for the id is dropped whether or not the folder went; if the id is still
  // loaded, its key is worked out afresh.
  deletionKeys_.erase(request.unit.dictionaryID);
  confirmedKeyCache_.erase(request.unit.dictionaryID);
  sourceHashes_.erase(request.unit.dictionaryID);
}

// Returns copies, so callers can change the library through the registry while walking them.
std::vector<ManagedDictionary> IndexCoordinator::currentSharers(const std::string& key) {
  std::vector<ManagedDictionary> sharers;
  for (const ManagedDictionary& dictionary : dictionaries()) {
    if (indexKey(dictionary.id()) == key) sharers.push_back(dictionary);
  }
  return sharers;
}

// Removes one index. For the body index, each round reloads one reader without the index and then
// calls this method again. With sharers A, B and C of which A and B read the file, round one moves
// A, round two moves B, and round three finds no reader and goes on to phase two.
void IndexCoordinator::performRemove(const Request& request, const MutationContext& context, const std::string& folder,
                                     bool deleteShared, std::function<void()> next) {
  if (request.unit.type != IndexType::body || !isCurrent(request) || !isInGeneration(request)) {
    // The fuzzy and full-text files back no dictionary source, so they need no phase one. An
    // overtaken request comes this way too, and phase two then does nothing.
    removePhaseTwo(request, context, folder, deleteShared);
    next();
    return;
  }
  // Phase 1: move every reader of the body file off it, one at a time, before the file goes.
  std::vector<ManagedDictionary> sharers = currentSharers(context.key);
  const dict::Uuid requester = request.unit.dictionaryID;
  const bool othersShare =
      std::any_of(sharers.begin(), sharers.end(), [&](const auto& d) { return d.id() != requester; });
  if (!deleteShared && othersShare) {
    // The file will stay for the others, so just the requester is moved off it.
    std::erase_if(sharers, [&](const auto& d) { return d.id() != requester; });
  }
  const auto reader = std::find_if(sharers.begin(), sharers.end(),
                                   [](const ManagedDictionary& d) { return d.isIndexBacked(); });
  if (reader == sharers.end()) {
    removePhaseTwo(request, context, folder, deleteShared);
    next();
    return;
  }
  const dict::Uuid readerID = reader->id();
  loadOnPool(*reader, loadSpecOf(*reader, false), context.storage,
             [this, request, context, folder, deleteShared, next, readerID](std::optional<library::LoadResult> result) {
               // The reader could not be given a source that works without the file, or the
               // request was overtaken, so the file must stay. Readers moved in earlier rounds
               // keep their new source.
               if (!result || !result->source || result->source->isIndexBacked() || !isCurrent(request) ||
                   !isInGeneration(request)) {
                 next();  // nothing is deleted, no switch is cleared
                 return;
               }
               if (auto r = registry()) r->replaceSource(readerID, result->source, result->companions, false);
               if (isCurrent(request) && isInGeneration(request)) {
                 performRemove(request, context, folder, deleteShared, next);
               } else {
                 removePhaseTwo(request, context, folder, deleteShared);
                 next();
               }
             });
}

// Switches the index off for each dictionary on the key and deletes its file. The sharers are read
// again here, because the set may have changed while sources were loading.
void IndexCoordinator::removePhaseTwo(const Request& request, const MutationContext& context, const std::string& folder,
                                      bool deleteShared) {
  const std::vector<ManagedDictionary> sharers = currentSharers(context.key);
  const dict::Uuid requester = request.unit.dictionaryID;
  const bool othersShare =
      std::any_of(sharers.begin(), sharers.end(), [&](const auto& d) { return d.id() != requester; });
  if (othersShare && !deleteShared) return;
  if (!isCurrent(request) || !isInGeneration(request)) return;
  if (auto r = registry()) {
    for (const ManagedDictionary& sharer : sharers) setSwitch(*r, request.unit.type, false, sharer.id());
  }
  deletionEpochs_[OperationKey::family(folder, request.unit.type)] = dict::Uuid::random();
  // Open stores are let go before the deletion, so that later look-ups do not go on reading a file
  // that has been removed.
  forgetOpenFiles(folder);
  handlers_->handler(request.unit.type).remove(context.key, context.storage);
}

// ---- shutdown ----

void IndexCoordinator::close() {
  if (closed_) return;
  // Set before the steps below, so that new requests and builds arriving from now on are turned
  // away.
  closed_ = true;
  // mutations() makes the runtime if there was none, which is why the next line can use the
  // pointer without a test.
  mutations().send(IndexMutationMachine::Close{});
  mutationsStorage_->teardown();
  // Set by hand, as the runtime has been torn down. Requests still under way then find themselves
  // no longer in force and end without further changes to files.
  mutationState_ = IndexMutationMachine::Closed{};
  // Builds are told to stop but stay registered; finishBuild() removes each one, and checkClosed()
  // waits for that.
  for (auto& [id, lifetime] : buildLifetimes_) lifetime->cancel();
  for (auto& [id, task] : keyTasks_) task.cancel();
  keyTasks_.clear();
  generations_.clear();
  // Requests that never started are over now; those under way end through their own paths.
  for (auto waiter = removalWaiters_.begin(); waiter != removalWaiters_.end();) {
    if (activeMutations_.contains(waiter->first)) {
      ++waiter;
      continue;
    }
    ui_.post(std::move(waiter->second));
    waiter = removalWaiters_.erase(waiter);
  }
}

bool IndexCoordinator::isClosed() const noexcept { return closed_; }

// `done` is called inline if nothing is running, otherwise when the last build or mutation has
// ended.
void IndexCoordinator::awaitClosed(std::function<void()> done) {
  close();
  checkClosed(std::move(done));
}

void IndexCoordinator::checkClosed(std::function<void()> done) {
  if (buildLifetimes_.empty() && activeMutations_.empty()) {
    done();
    return;
  }
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  // Each change of activity calls checkClosed() again, which finishes or registers itself once
  // more. With two builds running, the first end registers again and the second calls `done`.
  activityChanges_.push_back([weak, done = std::move(done)] {
    if (auto self = weak.lock()) self->checkClosed(done);
  });
}

void IndexCoordinator::activityChanged() {
  // The list is emptied before the calls, because a waiter may add itself again. Adding to the
  // vector being walked would invalidate the loop.
  auto waiters = std::exchange(activityChanges_, {});
  for (auto& waiter : waiters) waiter();
}

// ---- managed builds ----

library::IndexBuildStream IndexCoordinator::buildIndex(const dict::Uuid& id) { return managedBuild(IndexType::body, id); }
library::IndexBuildStream IndexCoordinator::buildFuzzyIndex(const dict::Uuid& id) {
  return managedBuild(IndexType::fuzzy, id);
}
library::IndexBuildStream IndexCoordinator::buildFullTextIndex(const dict::Uuid& id) {
  return managedBuild(IndexType::fullText, id);
}

// Returns the stream at once, although the build starts only when the folder's gate is granted. If
// the dictionary is not loaded, the coordinator is closed or the folder cannot be named, the
// stream has already ended.
library::IndexBuildStream IndexCoordinator::managedBuild(IndexType type, const dict::Uuid& id,
                                                         std::shared_ptr<library::IndexBuildLifetime> outer) {
  // A copy: invalidating the unit below may change the library.
  std::optional<ManagedDictionary> dictionary;
  if (const ManagedDictionary* found = closed_ ? nullptr : loaded(id)) dictionary = *found;
  if (!dictionary) return endedBuildStream();
  invalidate(IndexUnit{id, type});
  auto run = std::make_shared<ManagedRun>(*dictionary);
  run->type = type;
  run->request = loadSpecOf(*dictionary, dictionary->indexingEnabled);
  run->storage = indexStorage();
  try {
    run->folder = run->storage.directoryURLForKey(run->request.indexKey).string();
  } catch (...) {
    // No index root: the build cannot run, and says so.
    return endedBuildStream(std::current_exception());
  }
  // Renews the generation of this index and of the whole folder. Mutations still waiting,
  // including those of another dictionary on the same folder, then fail isInGeneration() and leave
  // the files to this build.
  generations_[OperationKey::family(run->folder, type)] = dict::Uuid::random();
  generations_[OperationKey::directory(run->folder)] = dict::Uuid::random();
  if (auto e = deletionEpochs_.find(OperationKey::directory(run->folder)); e != deletionEpochs_.end()) {
    run->directoryEpoch = e->second;
  }
  if (auto e = deletionEpochs_.find(OperationKey::family(run->folder, type)); e != deletionEpochs_.end()) {
    run->familyEpoch = e->second;
  }
  run->buildID = dict::Uuid::random();
  // Registered before the wait for the gate, so close() can cancel a queued build and
  // awaitClosed() waits for it.
  buildLifetimes_[run->buildID] = run->own;

  // The run owns the channel, and the channel keeps `stop` as its termination handler. A strong
  // pointer in `stop` would form a cycle, and the run would never be freed.
  std::weak_ptr<ManagedRun> weakRun = run;
  auto stop = [weakRun] {
    if (auto r = weakRun.lock()) {
      r->cancel.request_stop();
      r->own->cancel();
    }
  };
  if (outer) {
    run->outer = outer;
    run->outerTask = library::IndexBuildLifetime::newTaskID();
    outer->enter(run->outerTask);
    outer->setCancellation(run->outerTask, stop);
  }
  // Whatever the reason for the end, the build is asked to stop, so it does not go on working for
  // a reader that has left.
  run->out.onTermination([stop](runtime::ChannelTermination) { stop(); });
  library::IndexBuildStream stream(run->out);

  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  runtime::UiExecutor* ui = &ui_;
  library::IndexWriteGate::shared().acquire(
      run->folder, {}, [weak, ui, run](std::optional<library::IndexWriteGate::Grant> grant) {
        auto held = std::make_shared<std::optional<library::IndexWriteGate::Grant>>(std::move(grant));
        ui->post([weak, run, held] {
          // The grant moves into the run, which must be its one holder for finishBuild() to
          // release it. A moved-from optional still counts as filled, hence the reset of the old
          // one.
          run->grant = std::move(*held);
          held->reset();
          if (auto self = weak.lock()) {
            self->buildGranted(run);
          } else {
            // With the coordinator gone, finishBuild() cannot be called, so the gate, the stream
            // and the outer lifetime are each ended here.
            run->grant.reset();
            run->out.finish(std::make_exception_ptr(base::OperationCancelled()));
            if (run->outer) run->outer->leave(run->outerTask);
          }
        });
      });
  return stream;
}

void IndexCoordinator::buildGranted(const std::shared_ptr<ManagedRun>& run) {
  const auto epochNow = [&](const OperationKey& operation) -> std::optional<dict::Uuid> {
    const auto found = deletionEpochs_.find(operation);
    if (found == deletionEpochs_.end()) return std::nullopt;
    return found->second;
  };
  // The run may have waited long. It is given up if it was cancelled, the coordinator closed, the
  // dictionary left, or either epoch differs from the one noted. An epoch that was empty and now
  // has a value counts as different.
  const bool abandon = run->cancel.stop_requested() || closed_ ||
                       epochNow(OperationKey::directory(run->folder)) != run->directoryEpoch ||
                       epochNow(OperationKey::family(run->folder, run->type)) != run->familyEpoch ||
                       !loaded(run->dictionary.id());
  if (abandon) {
    finishBuild(run, std::make_exception_ptr(base::OperationCancelled()));
    return;
  }
  forgetOpenFiles(run->folder);  // the build may replace or rewrite the files
  try {
    // The handler gets the run's own lifetime, so cancelling that reaches the format-level build,
    // and its emptying tells when the build is over.
    run->inner = handlers_->handler(run->type).build(run->dictionary, run->request, run->storage, pool_, run->own);
  } catch (...) {
    finishBuild(run, std::current_exception());
    return;
  }
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  runtime::UiExecutor* ui = &ui_;
  // The format-level build leaves the build's own lifetime after its stream has ended.
  run->own->whenEmpty([weak, ui, run] {
    // Posted because buildEnded() works on the coordinator's state. That also keeps it from
    // overlapping with relayProgress(), which runs on the same executor.
    ui->post([weak, run] {
      if (auto self = weak.lock()) {
        self->buildEnded(run);
      } else {
        run->grant.reset();
        run->out.finish(std::make_exception_ptr(base::OperationCancelled()));
        if (run->outer) run->outer->leave(run->outerTask);
      }
    });
  });
  ui_.postAfter(kRelayPause, [weak, run] {
    if (auto self = weak.lock()) self->relayProgress(run);
  });
}

// Hands on every progress value the build has sent so far; a failure the build ended with is
// kept for the stream's end.
void IndexCoordinator::drainProgress(const std::shared_ptr<ManagedRun>& run) {
  while (!run->error) {
    try {
      auto value = run->inner->tryReceive();
      // Nothing is waiting at present; the next relay looks again.
      if (!value) break;
      run->out.send(*value);
    } catch (...) {
      run->error = std::current_exception();
    }
  }
}

void IndexCoordinator::relayProgress(const std::shared_ptr<ManagedRun>& run) {
  // This ends the chain of timers: each call schedules the next one until the run is over.
  if (run->ended || !run->inner) return;
  drainProgress(run);
  std::weak_ptr<IndexCoordinator> weak = weak_from_this();
  ui_.postAfter(kRelayPause, [weak, run] {
    if (auto self = weak.lock()) self->relayProgress(run);
  });
}

void IndexCoordinator::buildEnded(const std::shared_ptr<ManagedRun>& run) {
  if (run->ended) return;
  // Everything the build sent is buffered by now; relay the rest.
  drainProgress(run);
  if (!run->error && !run->inner->isEnded()) {
    // A build that did not join the lifetime: look again shortly.
    std::weak_ptr<IndexCoordinator> weak = weak_from_this();
    ui_.postAfter(kRelayPause, [weak, run] {
      if (auto self = weak.lock()) self->buildEnded(run);
    });
    return;
  }
  std::exception_ptr error = run->error;
  // A stopped build may end its stream without a failure. It must still be reported as cancelled,
  // or the reader would take the unfinished index for a complete one. A failure from the build
  // itself takes precedence.
  if (!error && run->cancel.stop_requested()) error = std::make_exception_ptr(base::OperationCancelled());
  if (error) run->own->cancel();
  finishBuild(run, error);
}

// The one ending for granted and abandoned runs. The order matters: the gate is free and old
// stores are dropped before the stream ends, so a reader told of the end can use the new files.
// The outer lifetime is left last, once the run is off the books.
void IndexCoordinator::finishBuild(const std::shared_ptr<ManagedRun>& run, std::exception_ptr error) {
  run->ended = true;
  run->inner.reset();
  run->grant.reset();  // released only now: every task of the build has left its lifetime
  forgetOpenFiles(run->folder);  // stores opened while it ran would see the files before it
  if (error) {
    run->out.finish(std::move(error));
  } else {
    // A file built anew: damage found in it later is new damage, reported (and built) again.
    if (const auto found = damageReported_.find(run->dictionary.id()); found != damageReported_.end()) {
      found->second.erase(run->type);
    }
    run->out.finish();
  }
  buildLifetimes_.erase(run->buildID);
  activityChanged();
  if (run->outer) run->outer->leave(run->outerTask);
}

// ---- searches ----

void IndexCoordinator::forgetOpenFiles(const std::string& folder) {
  const auto& forget = handlers_->stores().forget;
  if (!forget) return;
  try {
    forget(folder);
  } catch (...) {
  }
}

void IndexCoordinator::fuzzyNear(std::string word, const std::vector<dict::Uuid>& ids, int limit,
                                 std::function<void(std::vector<std::string>)> done) {
  if (limit <= 0 || !registry()) {
    // Answers with nothing to ask come inline, while a real search is answered later through the
    // UI executor, so callers must cope with both.
    done({});
    return;
  }
  const IndexStorage storage = indexStorage();
  // Dictionaries that share an index key (copies of one file) share its matchers: the
  // aggregator asks each file once and counts its answer for every dictionary.
  std::vector<std::shared_ptr<const dict::FuzzyMatcher>> matchers;
  std::unordered_map<std::string, std::vector<std::shared_ptr<const dict::FuzzyMatcher>>> byKey;
  for (const dict::Uuid& id : ids) {
    const std::string key = indexKey(id);
    auto at = byKey.find(key);
    if (at == byKey.end()) at = byKey.emplace(key, handlers_->handler(IndexType::fuzzy).matchers(key, storage)).first;
    // If A and B share a key with two matchers, the list gets four entries but just two different
    // objects.
    matchers.insert(matchers.end(), at->second.begin(), at->second.end());
  }
  if (matchers.empty()) {
    done({});
    return;
  }
  runtime::UiExecutor* ui = &ui_;
  runtime::TaskPool* pool = &pool_;
  // The files are asked at once, on the pool and this task's thread (which takes part, so a
  // busy pool never leaves the search waiting).
  pool_.submit(runtime::TaskPriority::userInitiated,
               [ui, pool, word = std::move(word), limit, matchers = std::move(matchers), done = std::move(done)](std::stop_token) {
                 std::vector<std::string> result;
                 try {
                   dict::DictionaryAggregator aggregator;
                   for (const auto& matcher : matchers) aggregator.addFuzzyMatcher(matcher);
                   dict::OpenContext context;
                   context.pool = pool;
                   context.priority = runtime::TaskPriority::userInitiated;
                   result = aggregator.fuzzyNear(word, limit, context);
                 } catch (...) {
                   result.clear();
                 }
                 ui->post([done, result = std::move(result)] { done(result); });
               });
}

void IndexCoordinator::fullTextSearch(std::string query, const std::vector<dict::Uuid>& ids, int limit,
                                      std::function<void(FullTextResults)> done) {
  if (limit <= 0 || !registry()) {
    done({});
    return;
  }
  struct Target {
    std::filesystem::path file;
    dict::DictionarySourcePtr source;
    dict::Uuid id;
  };
  const IndexStorage storage = indexStorage();
  // A dictionary whose switch is on is meant to be searched: when its file is missing (never
  // built, or its first build still running) or cannot be named, it is one the answer names.
  std::vector<Target> targets;
  std::vector<dict::Uuid> missing;
  for (const dict::Uuid& id : ids) {
    const auto dictionary = loaded(id);
    // Not meant to be searched, or with no source to look hits up in: such a dictionary is left
    // out without being named as unsearched.
    if (!dictionary || !dictionary->fullTextEnabled || !dictionary->source()) continue;
    std::filesystem::path file;
    try {
      file = storage.url(IndexFamily::fullText, indexKey(id));
    } catch (...) {
      missing.push_back(id);
      continue;
    }
    if (!base::isRegularFile(file)) {
      missing.push_back(id);
      continue;
    }
    // The source goes along with the file, so the pool task can look up entries without returning
    // to the registry.
    targets.push_back(Target{std::move(file), dictionary->source(), id});
  }
  const auto search = handlers_->stores().search;
  if (!search) {
    // No search function is installed, so nothing is named as unsearched, not even the missing
    // files gathered above.
    unsearched_ = {};
    done({});
    return;
  }
  if (targets.empty()) {
    FullTextResults results;
    results.unsearched = std::move(missing);
    unsearched_ = results.unsearched;
    done(std::move(results));
    return;
  }
  runtime::UiExecutor* ui = &ui_;
  runtime::TaskPool* pool = &pool_;
  pool_.submit(runtime::TaskPriority::userInitiated, [ui, pool, search, query = std::move(query), limit,
                                                      targets = std::move(targets), missing = std::move(missing),
                                                      order = ids, self = weak_from_this(),
                                                      done = std::move(done)](std::stop_token) {
    // The files are asked at once, and the hits taken are looked up at once, on the pool and
    // this task's thread (which takes part, so a busy pool never leaves the search waiting).
    dict::OpenContext context;
    context.pool = pool;
    context.priority = runtime::TaskPriority::userInitiated;
    // Runs the parts side by side, each part writing to its own slot in a vector sized beforehand,
    // so no lock is needed. A part that throws leaves its slot empty and does not stop the others.
    const auto inParallel = [&context](std::size_t count, const std::function<void(std::size_t)>& part) {
      try {
        context.parallelFor(count, [&part](std::size_t i) {
          try {
            part(i);
          } catch (...) {
          }
        });
      } catch (...) {
      }
    };
    std::vector<std::optional<FullTextRanking>> rankings(targets.size());
    inParallel(targets.size(), [&](std::size_t t) { rankings[t] = search(targets[t].file, query, limit); });

    FullTextResults results;
    std::unordered_set<dict::Uuid> skipped(missing.begin(), missing.end());
    std::vector<std::size_t> counts(targets.size(), 0);
    std::vector<dict::Uuid> damaged;  // files the search found damaged (and marked so)
    for (std::size_t t = 0; t < targets.size(); ++t) {
      // An empty slot means the search gave no ranking or threw. The dictionary is then named as
      // unsearched, and its count stays 0.
      if (!rankings[t]) {
        skipped.insert(targets[t].id);
        // Being marked damaged is what separates a broken file from one that merely failed this
        // time. A file being written belongs to its build and is not reported.
        if (!isBeingWritten(targets[t].file) &&
            library::CheckpointedIndexBuild::storedMeta(targets[t].file, library::MetaKey::buildState) ==
                std::optional<std::string>(library::kBuildStateDamaged)) {
          damaged.push_back(targets[t].id);
        }
        continue;
      }
      results.searched = true;
      counts[t] = rankings[t]->hits.size();
      // The total is never taken as less than the hits in hand: a ranking with 5 hits and a total
      // of 3 adds 5.
      results.total += std::max(rankings[t]->total, counts[t]);
    }
    // Named in the order asked.
    std::vector<dict::Uuid> unsearched;
    for (const dict::Uuid& id : order) {
      // erase() yields 1 the first time and 0 afterwards, so an id asked for twice is named once.
      if (skipped.erase(id) != 0) unsearched.push_back(id);
    }
    const auto taken = interleaveHits(counts, static_cast<std::size_t>(limit));
    // Counts hits and not entries: a headword that yields two entries adds 1 here and 2 to the
    // entries.
    results.shown = taken.size();
    // One slot per hit keeps the interleaved order, whichever look-up finishes first.
    std::vector<std::vector<dict::DictionaryEntry>> found(taken.size());
    inParallel(taken.size(), [&](std::size_t i) {
      const auto [t, hit] = taken[i];
      // The ranking is present here, as files without one have a count of 0 and so offer no hit to
      // take.
      std::vector<dict::DictionaryEntry> entries = targets[t].source->lookupShown(rankings[t]->hits[hit].headword);
      for (dict::DictionaryEntry& entry : entries) {
        // Entries are stamped with the dictionary's library id, so the caller can tell which
        // dictionary each came from.
        entry.sourceID = targets[t].id;
        found[i].push_back(std::move(entry));
      }
    });
    for (auto& entries : found) {
      results.entries.insert(results.entries.end(), std::make_move_iterator(entries.begin()),
                             std::make_move_iterator(entries.end()));
    }
    results.unsearched = std::move(unsearched);
    ui->post([done, self, results = std::move(results), damaged = std::move(damaged)] {
      // The record of unsearched dictionaries and the damage reports need the coordinator; `done`
      // does not, and gets the results either way.
      if (auto coordinator = self.lock()) {
        coordinator->unsearched_ = results.unsearched;
        for (const dict::Uuid& id : damaged) coordinator->reportDamage(id, IndexType::fullText);
      }
      done(results);
    });
  });
}

// ---- factory ----

LibraryIndexingFactory makeIndexCoordinatorFactory(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                   IndexCoordinator::Options options,
                                                   std::function<void(const std::shared_ptr<IndexCoordinator>&)> created) {
  // The executor and the pool are captured by reference and must outlive the factory and its
  // coordinators. The options are copied for each call, so the factory can be used more than once.
  return [&ui, &pool, options = std::move(options),
          created = std::move(created)](std::weak_ptr<DictionaryRegistry> registry) -> std::shared_ptr<LibraryIndexing> {
    auto coordinator = IndexCoordinator::make(std::move(registry), ui, pool, options);
    // Passes on the coordinator under its own type before the caller receives it as a
    // LibraryIndexing.
    if (created) created(coordinator);
    return coordinator;
  };
}

}  // namespace tarnwick::indexing
