// DictionaryManager: the library of one reader session — the ordered loaded dictionaries and the
// groups, mirrored into the registry store and watched through one change hook.
//
// Threading. Every member runs on the UI executor given to create(), and every hook and
// completion is called there. Loads, look-ups and the file reads of the metadata backfill run on
// the task pool and post their results back; a result that arrives after unload(), removeAll()
// or close() (another generation of the lifetime) is dropped, and the loads of the old
// generation are asked to stop.
//
// Ownership. The manager is made by create() and held in a shared_ptr; pool jobs and posted
// results hold it weakly, so a released manager goes away while work is still running. The
// manager owns its index coordinator (LibraryIndexing), made on first use by the factory given
// to create(); the coordinator refers back weakly through indexing::DictionaryRegistry. Without
// a factory a coordinator that does nothing is used (base keys, no epochs, no deletions).
//
// Registry writes come first. A change the user makes (enabling, ordering, removing, adding,
// groups) is written to the registry before it is made in memory; when the write fails the
// operation throws base::Error ("the dictionary registry could not be saved: …", the store's
// error as its cause), nothing changes and onChange is not called (an added file is not
// appended: loadFile's `done` gets the error). The bookkeeping that follows a change already
// made elsewhere (the index side's switches, the metadata backfill) is logged when it cannot be
// written. A restore whose registry cannot be read lets the store go (store() is then null), so
// the start fails as for a registry that cannot be opened. Identifiers are written as
// upper-case text and compared with registry text without regard to letter case.
//
// A dictionary file replaced while it is loaded (base::FileReplacements: a read or a look-up
// found a file it answers from — index, data, information or synonyms file — no longer the one
// opened: a package upgrade renamed a new copy over it, it was rewritten or removed, or a new
// one was put beside it) makes the dictionary's files settle first: from the notice on, the
// dictionary answers every word it knew with an unavailable entry, "files changing"
// (kFilesChangingReason), rather than pair an index with a data file of another version, and the
// manager looks at its files (settleStep() apart) until two looks in a row find them unchanged.
// Then it is loaded again from its files, on the pool, with the readers' pairing checks on
// (dict::OpenContext::afterReplacement) and no opening snapshot. A new set that opens as a
// dictionary of the same format takes the old one's place (same identifier, switches and place in
// the list), unless a file changed while it was read (then it settles again). A set that stood
// still and still does not open (base::FilesChanging: a data file that does not belong with its
// index; or damage such as a file cut short) keeps the dictionary in the list, answering every
// word it knew with an unavailable entry that gives the failure's own reason (filesChanging(id):
// UnavailableKind::damaged for files that do not make a whole); no look at its files is
// scheduled any more, and the first look-up or completion that finds one of them changed makes
// it settle and load once more. Only a dictionary whose file is gone for good (not found once its files settled)
// leaves the list as unavailable with its reason (unavailableRegistrations, loadFailureReason),
// as a start that could not load it would. The registry is not written either way. A restore that
// could not load a dictionary because its files do not make a whole watches them the same way
// (manager_refused.cpp) and adds it to the list once they have changed, settled and opened.
//
// A library that changes all at once (an rsync, a restore, a package upgrade touching every
// file) costs time in proportion to its size: the notices that arrive while the executor is busy
// are taken in one job and make one change of the library (onChange once, at the end of that
// turn of the executor; reloads that end while others still run are told together, at most once
// per settle step); the looks asked for in one turn are made together, each folder listed once
// for all its settling dictionaries; and a dictionary is found by its identifier without a walk
// of the list (find()).
//
// The live test made by every change: the manager is not closed. (There is no calling task to
// cancel here; a caller that wants to stop waiting drops its completion.)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/file_replacements.h"
#include "dict/dictionary_aggregator.h"
#include "dict/dictionary_entry.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/opening_cache.h"
#include "dict/uuid.h"
#include "indexing/registry_interfaces.h"
#include "library/dictionary_operation_event.h"
#include "library/format_loads.h"
#include "indexes/index_storage.h"
#include "library/library_changes.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "manager/unavailable_reason.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::manager {

// The loader every load goes through. Called on a pool thread; may run many at once.
using Loader = std::function<library::LoadResult(const library::LoadSpec& request, const library::IndexStorage& storage,
                                                 const dict::OpenContext& context)>;

// The default loader: detects the format (content sniffing on) and calls the format table's
// load. Throws library::DictionaryLoadError::unknownFileType (with the extension) when no format
// is recognised in a file that opens (a file that does not: base::RegularFile's error), else
// whatever the reader throws. Call from the pool.
library::LoadResult defaultLoad(const library::LoadSpec& request, const library::IndexStorage& storage,
                                const dict::OpenContext& context);

// "<last path component>: <description>".
std::string failureLine(const std::filesystem::path& url, const std::exception_ptr& error);

// The absolute, lexically normal form of a path without a trailing separator: two paths to the
// same file written differently ("a/./b", "a//b", "a/c/../b") compare equal.
std::filesystem::path standardized(const std::filesystem::path& path);

// The stored member list with the slots of the listed (loaded) members refilled, in order, from
// `loadedOrder`; members not in `loadedOrder` stay where they were. Identifiers of `loadedOrder`
// that are not members are appended.
std::vector<dict::Uuid> reorderedMembers(const std::vector<dict::Uuid>& stored, const std::vector<dict::Uuid>& loadedOrder);

class DictionaryManager final : public indexing::DictionaryRegistry,
                                public std::enable_shared_from_this<DictionaryManager> {
 public:
  using ChangeHook = std::function<void()>;
  using DiagnosticHook = std::function<void(const library::DictionaryOperationEvent&)>;

  // `executor` and `pool` outlive the manager and every job it starts.
  static std::shared_ptr<DictionaryManager> create(runtime::UiExecutor& executor, runtime::TaskPool& pool,
                                                   std::shared_ptr<library::LibraryStoring> store = nullptr,
                                                   indexing::LibraryIndexingFactory indexingFactory = {});
  ~DictionaryManager() override;
  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  // ---- wiring and lifetime ----
  void attachStore(std::shared_ptr<library::LibraryStoring> store);
  void setIndexStorage(std::optional<std::filesystem::path> root);
  // Replaces the loader of every later load (not of loads already running).
  void setLoader(Loader loader);
  // How many files a restore parses at once (at least 1). Default: the core count, at most 8.
  void setRestoreParallelism(std::size_t count);
  std::size_t restoreParallelism() const noexcept { return restoreParallelism_; }
  // Final: closes the coordinator, cancels the backfills and running loads, drops the hooks.
  void close();
  // A new generation with no dictionaries, no groups and no store; the registry stays.
  void unload();
  bool isClosed() const noexcept { return lifetime_.isClosed(); }
  const library::Lifetime& lifetime() const noexcept { return lifetime_; }
  // The coordinator, made on first use.
  std::shared_ptr<indexing::LibraryIndexing> indexing();

  // ---- DictionaryRegistryReading ----
  const std::vector<library::ManagedDictionary>& dictionaries() const override { return dictionaries_; }
  std::shared_ptr<library::LibraryStoring> store() const override { return store_; }
  library::IndexStorage indexStorage() const override { return indexStorage_; }
  std::function<void()> onChange() const override { return onChange_; }
  void setOnChange(std::function<void()> hook) override { onChange_ = std::move(hook); }

  DiagnosticHook onDiagnostic() const { return onDiagnostic_; }
  void setOnDiagnostic(DiagnosticHook hook) { onDiagnostic_ = std::move(hook); }

  const std::vector<library::DictionaryGroup>& groups() const noexcept { return groups_; }
  const std::unordered_set<dict::Uuid>& sessionAddedIDs() const noexcept { return sessionAddedIDs_; }
  // The identifiers of every running restore batch.
  std::unordered_set<dict::Uuid> restoringIDs() const;
  std::size_t runningMetadataBatches() const noexcept { return metadataTasks_.size(); }

  // ---- queries (no live test, no change) ----
  bool hasEnabledSource() const;
  // The enabled dictionaries' sources in library order, each pinned under its dictionary's id.
  dict::DictionaryAggregator enabledAggregator() const;
  // Exact look-up over the enabled dictionaries on the pool; `done` gets the entries in library
  // order, each carrying its dictionary's id (sourceID). No enabled dictionary: `done` is called
  // at once with nothing.
  void lookupExact(std::string word, std::function<void(std::vector<dict::DictionaryEntry>)> done) const;
  void prefixMatching(std::string text, int limit, std::function<void(std::vector<std::string>)> done) const;
  // The companions of the loaded dictionary with this identifier (never found by title: two
  // dictionaries with one title keep their own style sheets and resources).
  std::optional<library::DictionaryCompanions> companions(const dict::Uuid& id) const;
  // Registry records that are neither loaded nor being restored (missing or failed files,
  // identifiers that are no UUID), in registry order. No store or a failing read: none.
  std::vector<library::RegisteredDictionaryRecord> unavailableRegistrations() const;
  // Why the last restore could not load the registry record with this identifier (its text, any
  // letter case): "<file name>: <reason>"; nothing when it loaded or was not tried.
  std::optional<std::string> loadFailure(const std::string& recordID) const;
  // The same with its kind and the file concerned, for the interface to word in its language.
  std::optional<UnavailableReason> loadFailureReason(const std::string& recordID) const;
  // Without a walk of the list (the positions are kept by identifier); null when not loaded.
  const library::ManagedDictionary* find(const dict::Uuid& id) const override;

  // ---- changes ----
  void setEnabled(bool enabled, const dict::Uuid& id);
  void move(const dict::Uuid& id, const dict::Uuid& relativeTo, bool after);
  // The list-editing move: the entries at `offsets` go, in their order, before the entry now at
  // `destination` (destination == size: to the end). Throws std::out_of_range, changing nothing,
  // when a position is not inside the list or the destination is beyond its end.
  void move(const std::set<std::size_t>& offsets, std::size_t destination);
  // The given identifiers first in their order (unknown and repeated ones skipped), the rest after
  // in their current order.
  void setOrder(const std::vector<dict::Uuid>& order);
  void remove(const dict::Uuid& id);
  // Deletes a registration by its identifier text as the registry holds it, also one that is no
  // UUID (such a row could not be removed otherwise). A loaded dictionary is removed as remove()
  // does. Throws as remove() when the registry refuses.
  void removeRegistration(const std::string& recordID);
  void removeAll();

  // ---- groups ----
  // Replaces the groups from the registry (no store: none). No live test, no onChange.
  void loadGroups();
  // A fresh identifier; on a closed manager it names no group.
  dict::Uuid createGroup(std::string name);
  void renameGroup(const dict::Uuid& id, std::string name);
  void deleteGroup(const dict::Uuid& id);
  // The complete new member list; a repeated identifier is kept once (its first place), so the
  // group in memory always equals the one the registry stores.
  void setGroupMembers(const dict::Uuid& id, const std::vector<dict::Uuid>& memberIDs);
  void addToGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID);
  void removeFromGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID);
  // A new order of the group's loaded members (as members() lists them): the members that are
  // not loaded now keep their places, so a reorder never drops them (see reorderedMembers).
  void reorderLoadedMembers(const dict::Uuid& groupID, const std::vector<dict::Uuid>& loadedOrder);
  // The loaded members in the group's order; members not loaded are skipped.
  std::vector<library::ManagedDictionary> members(const dict::Uuid& groupID) const;

  // ---- a batch of changes (a backup's import) ----
  // Makes `changes` with one registry transaction written on the pool, so the UI executor stays
  // free while it runs: the switches that differ, the order (as setOrder), each new group (a fresh
  // identifier, placed after the others) and each member list (without repeats); a group to
  // refill that is gone is skipped. Once the transaction has committed, the same changes are made
  // in memory on the UI executor, over the library as it is then (the user may have changed it
  // meanwhile), and onChange is called once. `done`, on the UI executor, gets nothing on success;
  // the registry's error (as writeStore reports it) when the write failed — rolled back, nothing
  // changed; base::OperationCancelled when the manager is closed or changed generation before the
  // changes reached memory. Without a store the changes are made in memory at once.
  void applyChanges(library::LibraryChanges changes, std::function<void(std::exception_ptr)> done);

  // ---- DictionaryIndexMutating (the coordinator's hooks) ----
  void setIndexingEnabled(bool enabled, const dict::Uuid& id) override;
  void setFuzzyEnabled(bool enabled, const dict::Uuid& id) override;
  void setFullTextEnabled(bool enabled, const dict::Uuid& id) override;
  void replaceSource(const dict::Uuid& id, dict::DictionarySourcePtr source,
                     std::optional<library::DictionaryCompanions> companions, bool indexingEnabled) override;

  // ---- loading, adding, restoring ----
  // Start-up restore: seeds an empty registry with `seedPaths`, loads every registered
  // dictionary (at most restoreParallelism() files parse at once) and appends them in stored
  // order, starts the metadata backfill, loads the groups. `done` runs at the end (also when the
  // manager closed meanwhile).
  void restore(std::vector<std::filesystem::path> seedPaths, std::function<void()> done = {});
  // Adds one file: loaded, appended at the end, registered, backfilled. `done` gets nothing on
  // success (also when the file was already loaded), base::OperationCancelled when the manager
  // closed or changed generation, else the loader's error.
  void loadFile(std::filesystem::path url, std::function<void(std::exception_ptr)> done = {});
  // loadFile for each in turn; `done` gets one failure line per file that failed.
  void loadFiles(std::vector<std::filesystem::path> urls, std::function<void(std::vector<std::string>)> done = {});
  // The file at `path` is no longer the one a loaded dictionary opened (see the header comment):
  // each loaded dictionary that may use it (the file itself, a file inside it, or a file beside
  // it whose name starts with its name up to its last extension and a dot) settles and is loaded
  // again; one already settling starts counting its quiet looks anew.
  void fileReplaced(const std::filesystem::path& path);
  // The same for many files at once, as the notices of base::FileReplacements arrive: every
  // notice that came in while the executor was busy is taken in one job, so a library that
  // changes all at once (an rsync, a restore, a package upgrade) makes one change, not one per
  // file. Costs time in proportion to the paths and the library, never their product.
  void filesReplaced(const std::vector<std::filesystem::path>& paths);
  // Why the loaded dictionary with this identifier answers unavailable entries now: its files are
  // changing (kind UnavailableKind::changing, the file found changing), or they settled and still
  // do not open (the failure's own kind, file and line); nothing when it answers from its files.
  std::optional<UnavailableReason> filesChanging(const dict::Uuid& id) const;
  // The time between two looks at a settling dictionary's files (default 250 ms; on the
  // executor's clock). For tests.
  void setSettleStep(std::chrono::milliseconds step) { settleStep_ = step; }
  std::chrono::milliseconds settleStep() const noexcept { return settleStep_; }
  // Whether the dictionary file `source` may use the file at `path` in the sense above.
  static bool mayUseFile(const std::filesystem::path& source, const std::filesystem::path& path);
  // How many times the settling dictionaries' folders were listed: each look lists a folder once
  // for all its settling dictionaries (and not at all while the folder's names stay as they
  // were). For tests and the benchmarks.
  std::uint64_t folderListings() const noexcept { return folderListings_; }

  // Adds a source opened by the caller; not registered. Throws base::OperationCancelled when closed.
  dict::Uuid addLoaded(dict::DictionarySourcePtr source, std::optional<library::DictionaryCompanions> companions,
                       bool enabled, std::optional<std::filesystem::path> sourceURL);

 private:
  struct Outcome {
    library::LoadSpec request;
    std::optional<library::LoadResult> result;
    std::exception_ptr error;
  };
  struct RestoreBatch;

  DictionaryManager(runtime::UiExecutor& executor, runtime::TaskPool& pool,
                    std::shared_ptr<library::LibraryStoring> store, indexing::LibraryIndexingFactory factory);

  void notifyChange() const;
  // notifyChange once at the end of this turn of the executor, however many changes ask for it
  // meanwhile (the files of many dictionaries changing at once).
  void notifyChangeSoon();
  void emit(library::DictionaryOperationEvent::Stage stage) const;
  void newGeneration();
  // Writes the new order to the registry, then makes it the list (throws, changing nothing).
  void reorder(std::vector<library::ManagedDictionary> next);
  // Throws a failed write as base::Error (see the header comment); no store: nothing.
  void writeStore(const std::function<void(library::LibraryStoring&)>& write) const;
  // Each repeated identifier kept once, at its first place (the registry refuses a repeated member).
  static std::vector<dict::Uuid> withoutRepeats(const std::vector<dict::Uuid>& ids);
  // The store's failure `cause` as writeStore reports it.
  static std::exception_ptr registryWriteError(const std::exception_ptr& cause);
  // The list with the given identifiers first in their order (unknown and repeated ones
  // skipped), the rest after in their current order.
  std::vector<library::ManagedDictionary> orderedBy(const std::vector<dict::Uuid>& order) const;
  // The changes of applyChanges made in memory; `newGroups` are the groups it created.
  void makeChanges(const library::LibraryChanges& changes, std::vector<library::DictionaryGroup> newGroups);
  // The same, a failure logged instead.
  void writeStoreLogged(const std::function<void(library::LibraryStoring&)>& write) const;
  bool isListedInRegistry(const dict::Uuid& id) const;
  bool isLoadedPath(const std::filesystem::path& url) const;
  library::LoadSpec specForChosenFile(const std::filesystem::path& url) const;
  std::optional<library::LoadSpec> specForRecord(const library::RegisteredDictionaryRecord& record);
  std::string confirmedIndexKey(const dict::Uuid& id, const std::filesystem::path& url);

  // `afterReplacement`: the reader checks that the files make a whole (dict::OpenContext).
  void observedLoad(library::LoadSpec request, library::IndexStorage storage,
                    std::function<void(std::optional<library::LoadResult>, std::exception_ptr)> done,
                    bool afterReplacement = false);
  void loadRegistered(std::vector<library::RegisteredDictionaryRecord> records, std::function<void()> done);
  // Per dictionary, the index key a restore confirmed for it and the file's whole-file hash.
  using RestoreKeys = std::unordered_map<dict::Uuid, std::pair<std::string, std::optional<std::string>>>;
  void confirmRestoreKeys(std::vector<library::LoadSpec> requests,
                          std::function<void(std::vector<library::LoadSpec>, RestoreKeys)> then);
  void parseAndAppend(std::vector<library::LoadSpec> requests, std::function<void(std::vector<std::string>)> done,
                      RestoreKeys confirmed = {});
  void startNextParse(const std::shared_ptr<RestoreBatch>& batch);
  void walkOutcomes(const std::shared_ptr<RestoreBatch>& batch, std::size_t position);
  void appendOutcome(const library::LoadSpec& request, library::LoadResult result);
  // Keeps a failure line of a restore for loadFailure and the restore's lines.
  // A failure whose files may yet make a whole is watched (watchRefused).
  void noteFailure(const library::LoadSpec& request, UnavailableReason reason, std::vector<std::string>& lines);
  // Writes the registry row of a file being added (throws as writeStore).
  void registerLoaded(const library::LoadSpec& request, std::int64_t sortOrder);
  void backfillMetadata(const std::vector<dict::Uuid>& ids);
  void loadFilesFrom(std::shared_ptr<std::vector<std::filesystem::path>> urls, std::size_t position,
                     std::shared_ptr<std::vector<std::string>> lines,
                     std::function<void(std::vector<std::string>)> done);
  void restoreFromSeedsOnly(std::vector<std::filesystem::path> seedPaths, std::function<void()> done);
  // A file of a loaded dictionary changed (fileReplaced): it answers "files changing" and settles.
  struct Settling;
  using FileSet = std::vector<std::pair<std::filesystem::path, std::optional<dict::FileStamp>>>;
  // What tells one state of a folder's names from another: a name added, removed or renamed
  // changes its modification and change time.
  struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    static std::optional<FolderStamp> of(const std::filesystem::path& folder);
    friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
  };
  // A folder's names by each head they start with (every prefix ending in a dot, in lower case).
  struct FolderNames {
    FolderStamp stamp;
    std::unordered_map<std::string, std::vector<std::string>> byHead;
  };
  // The names in `folder`: listed again unless the folder's stamp is the one of the names kept.
  const FolderNames& namesIn(const std::filesystem::path& folder);
  // The dictionary's own file and every file beside it that it may use, with their stamps now.
  FileSet fileSetOf(const std::filesystem::path& source);
  // fileSetOf of each, listing each folder once.
  std::vector<FileSet> fileSetsOf(const std::vector<std::filesystem::path>& sources);
  // `seen`: its files now. Returns whether it began (it was not settling already).
  bool beginSettling(const dict::Uuid& id, const std::filesystem::path& changed, FileSet seen);
  // The next look at its files, settleStep() from now; the looks asked for in one turn of the
  // executor are made together.
  void scheduleLook(const dict::Uuid& id);
  void lookAtFiles(const std::vector<dict::Uuid>& ids);
  // The change a reload's end makes: at the end of this turn when no other reload is running,
  // else together with the others' ends, at most once per settle step while they run.
  void changeAfterReload();
  // Loads a settled dictionary again from its files.
  void reloadReplaced(const dict::Uuid& id);
  void finishReload(const library::LoadSpec& request, dict::DictionaryFormat format,
                    std::optional<library::LoadResult> result, std::exception_ptr error);
  // A restore that could not load a dictionary because its files do not make a whole (or were
  // changing) watches them (manager_refused.cpp): looked at every few settle steps, and once
  // changed, every settle step until they stand still; then loaded again, and on success added
  // to the list. Other failures are not watched.
  struct Refused;
  void watchRefused(const library::LoadSpec& request, const UnavailableReason& reason);
  void forgetRefused(const dict::Uuid& id);
  // Forgets every watched one, and the pairing records of their files (all removed at once).
  void forgetAllRefused();
  void scheduleRefusedLook();
  void lookAtRefused();
  void retryRefused(const dict::Uuid& id);
  // Removes the record of the last accepted pairing of `source`'s index and data (kept beside the
  // opening snapshots), so that the dictionary added again is judged as a new one.
  void forgetPairing(const std::filesystem::path& source);

  runtime::UiExecutor& executor_;
  runtime::TaskPool& pool_;
  library::Lifetime lifetime_;
  Loader loader_;
  std::unordered_map<dict::Uuid, std::unordered_set<dict::Uuid>> restorations_;
  std::unordered_map<dict::Uuid, runtime::TaskHandle> metadataTasks_;
  // Failures of the last restore by lower-case record identifier.
  std::unordered_map<std::string, UnavailableReason> loadFailures_;
  std::map<std::uint64_t, runtime::TaskHandle> runningLoads_;
  std::uint64_t nextLoadNumber_ = 0;
  std::vector<library::ManagedDictionary> dictionaries_;
  // Where each of dictionaries_ is, by identifier, for find(): the first `indexedCount_` of the
  // list as they were last indexed. A change other than an append marks it stale.
  mutable std::unordered_map<dict::Uuid, std::size_t> positions_;
  mutable std::size_t indexedCount_ = 0;
  mutable bool positionsStale_ = true;
  std::vector<library::DictionaryGroup> groups_;
  DiagnosticHook onDiagnostic_;
  ChangeHook onChange_;
  std::unordered_set<dict::Uuid> sessionAddedIDs_;
  indexing::LibraryIndexingFactory indexingFactory_;
  std::shared_ptr<indexing::LibraryIndexing> indexing_;
  std::shared_ptr<library::LibraryStoring> store_;
  library::IndexStorage indexStorage_;
  std::size_t restoreParallelism_;
  // Dictionaries whose files are settling (or failed to make a whole) after a replacement.
  std::unordered_map<dict::Uuid, std::shared_ptr<Settling>> settling_;
  std::chrono::milliseconds settleStep_{250};
  // The looks asked for in this turn of the executor (made together, settleStep() later).
  std::shared_ptr<std::vector<dict::Uuid>> nextLooks_;
  std::uint64_t folderListings_ = 0;
  // The names of the settling dictionaries' folders, while the burst lasts (namesIn).
  std::map<std::filesystem::path, FolderNames> folderNames_;
  FolderNames unkeptNames_;
  bool changePending_ = false;
  // The settled dictionaries being loaded again, and whether their ends' change is due.
  std::unordered_set<dict::Uuid> reloading_;
  bool reloadChangeDue_ = false;
  // Dictionaries a restore refused, watched until their files change and settle.
  std::unordered_map<dict::Uuid, std::shared_ptr<Refused>> refused_;
  bool refusedLookDue_ = false;
  base::FileReplacements::Subscription replacements_;
};

}  // namespace tarnwick::manager
