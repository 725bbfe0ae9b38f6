// IndexCoordinator: the index side of one library. It knows the index key and folder of every
// loaded dictionary (confirmed against the source hashes stored in existing index files), tells
// whether an index file can be used, switches a dictionary's indexes on and off through the
// library, performs the index mutations (remove one type's files, adopt a body index, remove a
// dictionary's folder), runs managed builds under the write gate of their folder, answers fuzzy
// and full-text searches across dictionaries, and shuts down with close()/awaitClosed().
//
// Threading: every member is called on the UI executor, and every callback it is given is
// called there. Blocking work leaves it: key confirmations (hashing whole files), re-opening a
// dictionary for a mutation and the searches run on the task pool; the builds run in their own
// pool jobs. Usability and freshness checks run on the UI executor, open files read-only and
// never wait on a busy file (index_handlers.h).
//
// The library is held weakly (DictionaryRegistry); a library that has gone away is an empty
// library: no dictionaries, no store, the default index root, no change hook.
//
// Index keys: the base key of a dictionary is its content fingerprint ("size-sha256"), or its
// identifier's upper-case text when it has no file or the file cannot be read. The first
// indexKey() of a dictionary starts a confirmation on the pool: when an index file under the
// base key already holds the source hash of another file, the key becomes base-2, base-3 … (the
// first candidate holding no hash or this file's hash). Until it is confirmed indexKey() answers
// the base key; from then on the confirmed key, which builds, loads, checks, deletions, the
// inventory and the searches all use.
//
// Mutations are serialised per (dictionary, type) by IndexMutationMachine and per folder by the
// index write gate; generations per operation key let a newer claim (a newer request on the
// folder, a build starting on it) make an older request delete nothing; deletion epochs per
// folder and per index type let loads and builds notice a deletion that happened under them.
//
// Managed builds: buildIndex/buildFuzzyIndex/buildFullTextIndex return the build's progress
// stream at once. The build waits for the folder's gate, is abandoned (ends with
// base::OperationCancelled, writing nothing) when it was cancelled, the coordinator closed, the
// folder or that index deleted since the request, or the dictionary left; else it runs the
// handler's build and relays its progress. The gate is released only after every task of the
// format-level build has left the build's own lifetime, and only then does the stream end. A
// build that cannot run at all (closed, not loaded, no index root) ends at once: without error
// for a closed coordinator or a dictionary that is not loaded, with the root's error when no
// index root can be resolved, so that its consumer marks it failed rather than built.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dict/dictionary_entry.h"
#include "indexing/full_text_results.h"
#include "indexing/index_handlers.h"
#include "indexing/index_mutation_machine.h"
#include "indexing/indexing_managing.h"
#include "indexing/registry_interfaces.h"
#include "library/format_loads.h"
#include "indexes/index_build.h"
#include "indexes/index_write_gate.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::indexing {

// What a mutation or a build claims: one index type's files of a folder, or the folder itself.
// `folder` is the folder's path (root/Index/key), not the bare key.
struct OperationKey {
  std::string folder;
  std::optional<library::IndexType> type;  // none: the folder itself

  static OperationKey family(std::string folder, library::IndexType type) { return {std::move(folder), type}; }
  static OperationKey directory(std::string folder) { return {std::move(folder), std::nullopt}; }
  friend bool operator==(const OperationKey&, const OperationKey&) = default;
};

}  // namespace tarnwick::indexing

template <>
struct std::hash<tarnwick::indexing::OperationKey> {
  std::size_t operator()(const tarnwick::indexing::OperationKey& key) const noexcept {
    const std::size_t type = key.type ? static_cast<std::size_t>(*key.type) + 1 : 0;
    return std::hash<std::string>{}(key.folder) * 31u + type;
  }
};

namespace tarnwick::indexing {

class IndexCoordinator final : public IndexingManaging,
                               public LibraryIndexing,
                               public std::enable_shared_from_this<IndexCoordinator> {
 public:
  // Re-opens a dictionary (blocking; called on the pool). Default: the format table's load.
  using LoadSource = std::function<library::LoadResult(dict::DictionaryFormat format, const library::LoadSpec& request,
                                                       const library::IndexStorage& storage)>;

  struct Options {
    std::shared_ptr<const IndexHandlers> handlers;  // default: the library's handlers
    LoadSource loadSource;                          // default: the format table's load
  };

  static std::shared_ptr<IndexCoordinator> make(std::weak_ptr<DictionaryRegistry> registry, runtime::UiExecutor& ui,
                                                runtime::TaskPool& pool, Options options = {});
  ~IndexCoordinator() override;
  IndexCoordinator(const IndexCoordinator&) = delete;
  IndexCoordinator& operator=(const IndexCoordinator&) = delete;

  // IndexingManaging
  std::vector<library::ManagedDictionary> dictionaries() const override;
  std::function<void()> onChange() const override;
  void setOnChange(std::function<void()> hook) override;
  void setOnIndexDamaged(std::function<void(const dict::Uuid&, library::IndexType)> hook) override;
  std::shared_ptr<library::LibraryStoring> store() const override;
  library::IndexStorage indexStorage() const override;
  std::string indexKey(const dict::Uuid& id) override;
  std::vector<dict::Uuid> indexSharers(const dict::Uuid& id) override;
  bool isIndexUsable(library::IndexType type, const dict::Uuid& id) override;
  std::function<bool()> usabilityCheck(library::IndexType type, const dict::Uuid& id) override;
  void enableIndex(library::IndexType type, const dict::Uuid& id) override;
  void disableIndex(library::IndexType type, const dict::Uuid& id) override;
  void removeIndexFile(library::IndexType type, const dict::Uuid& id, bool deleteShared,
                       std::function<void()> removed) override;
  bool isBuildInterrupted(library::IndexType type, const dict::Uuid& id) override;
  bool needsFuzzyIndex(const dict::Uuid& id) override;
  bool needsFullTextIndex(const dict::Uuid& id) override;
  bool isBuildNeverBegun(library::IndexType type, const dict::Uuid& id) override;
  library::IndexBuildStream buildIndex(const dict::Uuid& id) override;
  library::IndexBuildStream buildFuzzyIndex(const dict::Uuid& id) override;
  library::IndexBuildStream buildFullTextIndex(const dict::Uuid& id) override;

  // LibraryIndexing
  void close() override;
  void deleteIndexes(const dict::Uuid& id) override;
  std::vector<std::optional<dict::Uuid>> bodyEpoch(const std::string& key) const override;
  void adoptConfirmedKey(const dict::Uuid& id, const std::string& key, const std::optional<std::string>& hash) override;

  // `done` runs once the coordinator is closed and no mutation or managed build is left (every
  // gate they held released). Closes the coordinator first.
  void awaitClosed(std::function<void()> done);
  bool isClosed() const noexcept;

  // A managed build of `type`. With `outer` (the indexing service's job lifetime) the build
  // joins it: cancelling `outer` cancels the build, and the build leaves `outer` only after the
  // coordinator has forgotten it.
  library::IndexBuildStream managedBuild(library::IndexType type, const dict::Uuid& id,
                                         std::shared_ptr<library::IndexBuildLifetime> outer = nullptr);

  // Whether the dictionary's full-text switch is on: its index is there, or due (being built, or
  // waiting for its build), and a full-text search names it when it cannot search it yet.
  bool hasFullTextIndex(const dict::Uuid& id);

  // Near-word suggestions from the fuzzy files of the given dictionaries (whatever their fuzzy
  // switch), merged and ranked by the aggregator; at most `limit`. Never fails.
  void fuzzyNear(std::string word, const std::vector<dict::Uuid>& ids, int limit,
                 std::function<void(std::vector<std::string>)> done);
  // Full-text hits of the given dictionaries whose full-text switch is on: each index is asked
  // (at once) for its `limit` best headwords and how many match in all; the hits are
  // interleaved, each dictionary's best first, in the order of `ids`, up to `limit` in all
  // (full_text_results.h: ranks of two files do not compare); each hit taken is looked up
  // exactly in its dictionary and its entries are tagged with the dictionary. The answer counts
  // the hits taken and the hits there were. Never fails: a file that cannot be searched
  // (damaged — it is then marked so, and the next indexing pass rebuilds it — busy, gone, or not
  // built to its end: stopped, killed or still being written — or never built at all) leaves its
  // dictionary out, and the answer names it (`unsearched`), as does unsearchedDictionaries()
  // until the next search; `searched` says whether any file was searched. A file found damaged
  // (and written by no build) is reported through setOnIndexDamaged, whose owner builds it now.
  void fullTextSearch(std::string query, const std::vector<dict::Uuid>& ids, int limit,
                      std::function<void(FullTextResults)> done);

  // The dictionaries whose full-text file the last finished fullTextSearch could not search, in
  // the order asked.
  const std::vector<dict::Uuid>& unsearchedDictionaries() const noexcept { return unsearched_; }

  // A key another loaded dictionary was confirmed to, with that dictionary's whole-file hash
  // (known, or its stamp file to hash).
  struct KeyClaim {
    dict::Uuid owner;
    std::string key;
    std::optional<std::string> hash;
    std::optional<std::filesystem::path> source;
  };
  struct ConfirmedKey {
    std::string key;
    std::optional<std::string> hash;  // this source's whole-file hash, when it had to be taken
    std::vector<std::pair<dict::Uuid, std::string>> claimHashes;  // the claims' hashes taken here
  };

  // The confirmed key for a source whose base key is `baseKey` (see the file comment): the first
  // of base, base-2, base-3 … whose index files hold no source hash or this file's, and that no
  // other loaded dictionary with different content was confirmed to (`claims`), so two files
  // with one sampled fingerprint never share an index even before either has index files.
  // Reads the index files read-only and hashes `source` (and a claim's source whose hash is not
  // known) only when a hash is stored under the base key or a claim exists. Blocking: call from
  // the pool.
  static ConfirmedKey confirmKey(const std::string& baseKey, const std::optional<std::filesystem::path>& source,
                                 const library::IndexStorage& storage, std::vector<KeyClaim> claims = {});
  static std::string confirmedIndexKey(const std::string& baseKey, const std::optional<std::filesystem::path>& source,
                                       const library::IndexStorage& storage) {
    return confirmKey(baseKey, source, storage).key;
  }

  // For tests and diagnostics.
  std::size_t activeMutationCount() const noexcept { return activeMutations_.size(); }
  std::size_t runningBuildCount() const noexcept { return buildLifetimes_.size(); }
  bool isKeyConfirmed(const dict::Uuid& id) const { return confirmedKeyCache_.contains(id); }

 private:
  struct MutationContext {
    std::string key;
    library::IndexStorage storage;
    OperationKey operation;
  };
  struct ManagedRun;
  using Request = IndexMutationMachine::Request;
  using Grant = std::shared_ptr<std::optional<library::IndexWriteGate::Grant>>;

  IndexCoordinator(std::weak_ptr<DictionaryRegistry> registry, runtime::UiExecutor& ui, runtime::TaskPool& pool,
                   Options options);

  std::shared_ptr<DictionaryRegistry> registry() const { return registry_.lock(); }
  // The loaded dictionary with this identifier, found without a walk or a copy; null when it is
  // not loaded. Valid until the library next changes: copy it to keep it past a change.
  const library::ManagedDictionary* loaded(const dict::Uuid& id) const;
  std::string baseKey(const dict::Uuid& id) const;
  // `again`: a second confirmation after a claim appeared meanwhile (there is no third).
  void resolveConfirmedKey(const dict::Uuid& id, const std::string& base, bool again = false);
  bool indexKeyShared(const std::string& key, const dict::Uuid& excluding);
  // root/Index/key as text; nothing when no root can be resolved.
  static std::optional<std::string> folderOf(const library::IndexStorage& storage, const std::string& key);
  library::LoadSpec loadSpecOf(const library::ManagedDictionary& dictionary, bool indexingEnabled);
  void setSwitch(DictionaryRegistry& registry, library::IndexType type, bool on, const dict::Uuid& id);

  runtime::Runtime<IndexMutationMachine>& mutations();
  void invalidate(const IndexUnit& unit);
  void submitMutation(const Request& request);
  bool isCurrent(const Request& request) const;
  bool isInGeneration(const Request& request) const;
  // The request is over: its context goes, and whoever waits for it is told (posted).
  void forgetMutation(const dict::Uuid& requestID);
  // Drops the read-only stores the searches keep open of the files in `folder` (before it is
  // deleted or written, and after a build on it ended).
  void forgetOpenFiles(const std::string& folder);
  void performMutation(const Request& request, std::function<void()> done);
  void mutationGranted(const Request& request, const std::string& folder, Grant grant, std::function<void()> done);
  void performAdopt(const Request& request, const MutationContext& context, std::function<void()> next);
  void performRemoveDictionary(const Request& request, const MutationContext& context, const std::string& folder);
  void performRemove(const Request& request, const MutationContext& context, const std::string& folder,
                     bool deleteShared, std::function<void()> next);
  void removePhaseTwo(const Request& request, const MutationContext& context, const std::string& folder,
                      bool deleteShared);
  std::vector<library::ManagedDictionary> currentSharers(const std::string& key);
  void loadOnPool(const library::ManagedDictionary& dictionary, library::LoadSpec request,
                  library::IndexStorage storage,
                  std::function<void(std::optional<library::LoadResult>)> then);
  void endMutation(const Request& request, Grant grant, std::function<void()> done);
  void activityChanged();
  void checkClosed(std::function<void()> done);

  void buildGranted(const std::shared_ptr<ManagedRun>& run);
  void drainProgress(const std::shared_ptr<ManagedRun>& run);
  void relayProgress(const std::shared_ptr<ManagedRun>& run);
  void buildEnded(const std::shared_ptr<ManagedRun>& run);
  void finishBuild(const std::shared_ptr<ManagedRun>& run, std::exception_ptr error);
  // Reports a loaded dictionary's index of `type` found damaged, once per session.
  void reportDamage(const dict::Uuid& id, library::IndexType type);
  // The loaded dictionary and index type whose file is `file`, told to the hook as damaged.
  void damagedFileMarked(const std::filesystem::path& file);

  std::weak_ptr<DictionaryRegistry> registry_;
  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  std::shared_ptr<const IndexHandlers> handlers_;
  LoadSource loadSource_;

  IndexMutationMachine::State mutationState_ = IndexMutationMachine::initialState();
  std::unordered_map<dict::Uuid, MutationContext> mutationContexts_;
  std::unordered_set<dict::Uuid> activeMutations_;
  std::unordered_map<dict::Uuid, std::function<void()>> removalWaiters_;  // by request
  std::vector<std::function<void()>> activityChanges_;
  std::function<void(const dict::Uuid&, library::IndexType)> onIndexDamaged_;
  // The index types of each dictionary reported damaged and not built anew since (each reported
  // once until a build of it completes).
  std::unordered_map<dict::Uuid, std::set<library::IndexType>> damageReported_;
  std::shared_ptr<void> damageWatch_;  // the marks of damaged files, while someone is told of them
  std::unordered_map<dict::Uuid, std::shared_ptr<library::IndexBuildLifetime>> buildLifetimes_;
  std::unordered_map<OperationKey, dict::Uuid> deletionEpochs_;
  std::unordered_map<OperationKey, dict::Uuid> generations_;
  std::unordered_map<dict::Uuid, runtime::TaskHandle> keyTasks_;
  // Each request of the mutation runtime holds a thread while it waits for its work to end, and
  // that work loads dictionaries on pool_ (a body switch reloads its dictionary): the requests
  // wait on threads of their own, so that however many are under way, the loads still run.
  // Declared before the runtime, so that its requests are stopped before these threads are joined.
  runtime::TaskPool mutationWaits_{2};
  std::unique_ptr<runtime::Runtime<IndexMutationMachine>> mutationsStorage_;
  std::unordered_map<dict::Uuid, std::string> confirmedKeyCache_;
  std::unordered_map<dict::Uuid, std::string> sourceHashes_;  // whole-file hashes taken while confirming
  std::unordered_set<dict::Uuid> resolving_;
  std::unordered_map<dict::Uuid, std::string> deletionKeys_;
  std::vector<dict::Uuid> unsearched_;
  bool closed_ = false;
};

// The factory the session hands to the dictionary manager: each call makes a coordinator over
// the given registry; `created`, when set, is told about each one (the session keeps it as its
// IndexingManaging).
LibraryIndexingFactory makeIndexCoordinatorFactory(
    runtime::UiExecutor& ui, runtime::TaskPool& pool, IndexCoordinator::Options options = {},
    std::function<void(const std::shared_ptr<IndexCoordinator>&)> created = {});

}  // namespace tarnwick::indexing
