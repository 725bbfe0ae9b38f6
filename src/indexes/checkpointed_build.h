// What every index database file shares: the `meta` stamps, the source stamp and source hash,
// the freshness test, and the resumable batch build that writes one transaction per batch.
//
// meta keys (TEXT values, numbers as decimal text; a key is only added or replaced):
//   index_version       the store's version ("2" body, full text, phonetic; "3" trigram)
//   fold_version        text::kFoldVersion of the build that wrote the folded keys
//   expected_count      the caller's expected item count; at the end the items actually seen
//   built_count         items consumed so far (skipped + written), committed with every batch
//   built_rows          "<built_count> <row mark>" in the same transaction, when the store gives
//                       a row mark (setRowMark): a resume checks both against the file
//   built_items         the digest of the whole item list a build walks (setItemsDigest), written
//                       when it starts: built_count counts positions in that list, so a resume
//                       over another list (another order, duplicates or not) starts over
//   build_state         "building" from stamping on, "complete" written by the final
//                       transaction of a run that saw every item
//   source_size, source_mtime, source_fingerprint, source_hash   the source file's stamp
//   index_key           the name of the folder the file was built in (its index key)
//
// An index is complete only when its final transaction said so ("build_state" = "complete"),
// and belongs to a source when version and fold version match, the file lies in the folder it
// was built in (liesInItsOwnFolder), the stored fingerprint is the source's content fingerprint,
// the source's size matches, and either its modification time is the stored one (to the
// microsecond) or its whole-file SHA-256 equals the stored source_hash (a same-length edit in the
// middle of the file changes the hash, not the fingerprint). So an index file copied from
// another dictionary's folder never answers for this one, whatever the times say.
//
// The whole-file source hash is computed once per file stamp, and remembered across processes
// (indexes/file_facts.h): a library start does not hash its dictionaries again.
//
// Threading: a CheckpointedIndexBuild is a view over one store's Database; its run() blocks
// on the calling thread. SourceHash is thread-safe.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dict/open_context.h"
#include "indexes/index_build.h"
#include "indexes/partial_index_file.h"
#include "indexes/sqlite_database.h"
#include "runtime/task_pool.h"

namespace tarnwick::library {

namespace MetaKey {
inline constexpr std::string_view indexVersion = "index_version";
inline constexpr std::string_view foldVersion = "fold_version";
inline constexpr std::string_view expectedCount = "expected_count";
inline constexpr std::string_view builtCount = "built_count";
inline constexpr std::string_view builtRows = "built_rows";
inline constexpr std::string_view builtItems = "built_items";
inline constexpr std::string_view buildState = "build_state";
inline constexpr std::string_view sourceSize = "source_size";
inline constexpr std::string_view sourceMtime = "source_mtime";
inline constexpr std::string_view sourceFingerprint = "source_fingerprint";
inline constexpr std::string_view sourceHash = "source_hash";
inline constexpr std::string_view indexKey = "index_key";
inline constexpr std::string_view format = "format";
inline constexpr std::string_view title = "title";
inline constexpr std::string_view css = "css";
}  // namespace MetaKey

inline constexpr std::string_view kBuildStateBuilding = "building";
inline constexpr std::string_view kBuildStateComplete = "complete";
inline constexpr std::string_view kBuildStateDamaged = "damaged";

// Size and modification time (seconds since 1970 UTC) of a file, following links.
struct SourceStamp {
  std::int64_t size = 0;
  double mtime = 0;
};
std::optional<SourceStamp> sourceStampOf(const std::optional<std::filesystem::path>& source);

namespace SourceHash {
// SHA-256 of the whole file as 64 lower-case hexadecimal digits; nothing when it cannot be
// read. Remembered with the file's stamp (FileFacts): a second call for an unchanged file, in
// this process or a later one keeping facts in the same folder, reads nothing.
std::optional<std::string> compute(const std::filesystem::path& path);
// Whole-file reads made so far (for tests and benchmarks).
std::uint64_t fileReads() noexcept;
}  // namespace SourceHash

// Strict decimal integer: optional sign, digits, nothing else, in range.
std::optional<std::int64_t> parseStoredInteger(std::string_view text) noexcept;
// A whole-text floating-point number (C locale), no white space.
std::optional<double> parseStoredDouble(std::string_view text) noexcept;
// The shortest decimal text that reads back as the same double.
std::string formatStoredDouble(double value);

// The digest of an item list (each item's length and bytes, in order), for setItemsDigest.
std::string itemsDigest(const std::vector<std::string>& items);

// Whether the index file at `databasePath` lies in the folder it was built in: its stored
// index_key names that folder; a file written before keys were stored is judged by its source
// fingerprint, which names its key's folder (the key is the fingerprint with "-" for ":", or that
// with "-" and a number after it); a file with neither (built for a dictionary without a file)
// has nothing to compare and lies where it may. True for no path (in memory).
bool liesInItsOwnFolder(sqlite::Connection& connection, const std::filesystem::path& databasePath);

// meta access inside an open block.
std::optional<std::string> readMeta(sqlite::Connection& connection, std::string_view key);
void writeMeta(sqlite::Connection& connection, std::string_view key, std::string_view value);

// The file at `path` holds every page SQLite's header counts (with its WAL beside it): a
// truncated index file is refused before a query meets the missing pages. True for no path.
bool databaseHoldsItsPages(sqlite::Connection& connection, const std::filesystem::path& path);

class CheckpointedIndexBuild {
 public:
  struct StoredSourceInfo {
    std::optional<std::int64_t> size;
    std::optional<double> mtime;
    std::optional<std::string> fingerprint;
    std::optional<std::string> hash;
    friend bool operator==(const StoredSourceInfo&, const StoredSourceInfo&) = default;
  };

  // How a source matched: not at all, by the version alone (no source given), by its stamp,
  // or by its content (fingerprint and whole-file hash) after its time moved.
  enum class SourceMatch { none, byVersion, byStamp, byContent };

  template <class Item>
  using ForEachItem = std::function<void(const std::function<void(Item&&)>& sink)>;
  template <class Item>
  using WriteBatch = std::function<void(std::vector<Item>& batch, sqlite::Connection& connection)>;
  template <class Item>
  using PrepareBatch = std::function<void(std::vector<Item>& batch)>;
  // A PrepareBatch that runs `prepare` on each item: on the calling thread for a batch of at most
  // `perTask` items or without a pool, else in parts of `perTask` items on the pool and the
  // calling thread together.
  template <class Item, class Prepare>
  static PrepareBatch<Item> preparingEach(runtime::TaskPool* pool, std::size_t perTask, Prepare prepare) {
    return [pool, perTask, prepare = std::move(prepare)](std::vector<Item>& batch) {
      if (pool == nullptr || batch.size() <= perTask) {
        for (Item& item : batch) prepare(item);
        return;
      }
      dict::OpenContext context;
      context.pool = pool;
      const std::size_t tasks = (batch.size() + perTask - 1) / perTask;
      context.parallelFor(tasks, [&](std::size_t t) {
        const std::size_t end = std::min(batch.size(), (t + 1) * perTask);
        for (std::size_t i = t * perTask; i < end; ++i) prepare(batch[i]);
      });
    };
  }

  CheckpointedIndexBuild(sqlite::Database& database, std::string indexVersion, int batchSize = 1000)
      : database_(database), indexVersion_(std::move(indexVersion)), batchSize_(batchSize) {}

  int batchSize() const noexcept { return batchSize_; }
  // Where batches are prepared while the one before is written; none: on the calling thread.
  void setPreparePool(runtime::TaskPool* pool) noexcept { preparePool_ = pool; }
  void setBatchSize(int size) noexcept { batchSize_ = size; }
  // A number read from the store's own tables that every batch's rows raise and nothing else
  // changes (the largest row id of the tables the items fill). It is committed with each
  // checkpoint; a build resumes only when the stored count comes with the mark the tables have
  // now, so a stored count that is wrong (damaged, or not the one its rows were written with)
  // clears the store instead of writing items twice or leaving some out. Set it before
  // resumeOffset().
  void setRowMark(std::function<std::int64_t(sqlite::Connection&)> mark) { rowMark_ = std::move(mark); }
  // setRowMark with a literal query of this module that answers one integer.
  void setRowMarkQuery(const char* sql) {
    setRowMark([sql](sqlite::Connection& c) {
      sqlite::Statement query = c.prepare(sql);
      return query.step() ? query.int64(0) : std::int64_t{0};
    });
  }
  // The identity of the item list this build walks (itemsDigest): a stored count is a position
  // in one list, so a build resumes only over the very list it was started with; a file started
  // over another list, or stamped before lists were recorded, is cleared and built anew. Set it
  // before resumeOffset().
  void setItemsDigest(std::string digest) { itemsDigest_ = std::move(digest); }
  // Work that belongs to the end of a build (merging staged rows): runs inside the final
  // transaction, before the build is marked complete, so a file is never complete without it.
  void setFinishStep(std::function<void(sqlite::Connection&)> step) { finishStep_ = std::move(step); }

  // Builds from `offset`: stamps, walks the items (skipping the first `offset`), commits each
  // batch with built_count in one transaction, and at the end writes expected_count and
  // build_state "complete" in one transaction, then VACUUM and a WAL checkpoint (their errors
  // ignored). `prepare`, when given, runs on each batch before its transaction (work that
  // needs no database: folding, compressing). Throws base::OperationCancelled when the token
  // is cancelled, else the first error met.
  template <class Item>
  void run(const ForEachItem<Item>& items, std::int64_t expectedCount, std::int64_t offset,
           const std::optional<std::filesystem::path>& source, const IndexBuildToken& token,
           const ProgressReport& onProgress, const WriteBatch<Item>& writeBatch,
           const PrepareBatch<Item>& prepare = {});

  // The stored built_count when the source matches, the count reads as a number and (with a row
  // mark) its stored mark is the tables' own; nothing otherwise (a build then clears the store
  // and starts at 0).
  std::optional<std::int64_t> resumeOffset(const std::optional<std::filesystem::path>& source);
  // The source matches and the final transaction marked the build complete. Never throws.
  bool isComplete(const std::optional<std::filesystem::path>& source);
  // The match, and the time it was judged by (byContent: the caller may re-stamp).
  SourceMatch matchSource(const std::optional<std::filesystem::path>& source);
  // Records the current modification time of `source` (after a match by content). Best effort.
  void restampTime(const std::filesystem::path& source);
  // The freshness rule every index store answers with: the file holds all its pages, the source
  // matches and the build is complete; after a match by content the new time is stamped.
  // `databasePath` is the store's file (for the page check). Never throws.
  bool isFreshFor(const std::optional<std::filesystem::path>& source, const std::filesystem::path& databasePath);

  StoredSourceInfo storedSourceInfo();
  // The source_hash of the index file at `indexPath`, opened read-only without migration;
  // nothing when there is no file, it cannot be read, the key is absent, or the file does not
  // lie in its own folder (liesInItsOwnFolder: another key's file claims nothing here). Creates
  // nothing.
  static std::optional<std::string> storedSourceHash(const std::filesystem::path& indexPath);
  // Whether the file at `indexPath` fails the checks that make an index file usable, so that
  // only a new build mends it (the window's start builds it as it resumes a stopped build): a
  // symbolic link in its place, an empty file, one that does not open as a database (random
  // bytes, a damaged page on the way to its meta table), one without our schema, one marked
  // damaged or whose build stopped midway (or before it stamped the file: no build state), one
  // built for another folder (liesInItsOwnFolder), or one cut short (databaseHoldsItsPages). False when there is no file, for a folder or a device
  // in its place (which a build refuses and reports), and for a busy file. Read-only; creates
  // nothing; never throws.
  static bool needsBuildingAnew(const std::filesystem::path& indexPath);
  // The meta value `key` of the index file at `indexPath`, read the same way.
  static std::optional<std::string> storedMeta(const std::filesystem::path& indexPath, std::string_view key);

 private:
  void stamp(std::int64_t expectedCount, std::int64_t offset, const std::optional<std::filesystem::path>& source);
  // built_count, and built_rows when there is a row mark, inside a write.
  void writeCheckpoint(sqlite::Connection& connection, std::int64_t count) const;
  void finish(std::int64_t processed);
  static void checkCancelled(const IndexBuildToken& token) {
    if (token.isCancelled()) throw base::OperationCancelled();
  }

  sqlite::Database& database_;
  std::string indexVersion_;
  int batchSize_;
  runtime::TaskPool* preparePool_ = nullptr;
  std::function<void(sqlite::Connection&)> finishStep_;
  std::function<std::int64_t(sqlite::Connection&)> rowMark_;
  std::optional<std::string> itemsDigest_;
};

template <class Item>
void CheckpointedIndexBuild::run(const ForEachItem<Item>& items, std::int64_t expectedCount, std::int64_t offset,
                                 const std::optional<std::filesystem::path>& source, const IndexBuildToken& token,
                                 const ProgressReport& onProgress, const WriteBatch<Item>& writeBatch,
                                 const PrepareBatch<Item>& prepare) {
  stamp(expectedCount, offset, source);
  if (onProgress) onProgress(IndexingProgress{offset, expectedCount});
  std::int64_t processed = 0;
  const std::size_t limit = batchSize_ > 0 ? static_cast<std::size_t>(batchSize_) : 1;

  // A full batch is prepared (on the pool when there is one) while the batch before it is
  // written; each is written with the count of items consumed up to its own end. Whoever comes
  // first prepares a batch — the pool job, or the writer when it needs the batch and the job has
  // not started (so a build running on the same pool never waits for a job that cannot start).
  struct Pending {
    std::vector<Item> items;
    std::int64_t end = 0;
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr error;

    // Runs the preparation unless someone has; true when this call ran it.
    bool tryPrepare(const PrepareBatch<Item>* prepare) {
      if (claimed.exchange(true)) return false;
      std::exception_ptr failure;
      try {
        if (*prepare) (*prepare)(items);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(mutex);
      error = failure;
      done = true;
      doneSignal.notify_all();
      return true;
    }
    // Afterwards the batch is prepared (or failed) and no job touches it any more.
    void settle(const PrepareBatch<Item>* prepare) {
      if (tryPrepare(prepare)) return;
      std::unique_lock lock(mutex);
      doneSignal.wait(lock, [&] { return done; });
    }
  };
  std::vector<Item> batch;
  batch.reserve(limit);
  std::shared_ptr<Pending> pending;
  auto writePending = [&] {
    if (!pending) return;
    pending->settle(&prepare);
    if (pending->error) std::rethrow_exception(pending->error);
    database_.write([&](sqlite::Connection& c) {
      writeBatch(pending->items, c);
      writeCheckpoint(c, pending->end);
    });
    const std::int64_t end = pending->end;
    pending.reset();
    if (onProgress) onProgress(IndexingProgress{end, expectedCount});
  };
  auto commit = [&] {
    if (batch.empty()) return;
    auto next = std::make_shared<Pending>();
    next->items = std::move(batch);
    next->end = processed;
    batch = std::vector<Item>();
    batch.reserve(limit);
    if (prepare && preparePool_ != nullptr) {
      // The job holds the batch, not this frame: once the writer has claimed or settled the
      // batch, a late job finds it claimed and touches nothing else.
      auto job = [next, preparer = &prepare](std::stop_token) { next->tryPrepare(preparer); };
      preparePool_->submit(runtime::TaskPriority::userInitiated, std::move(job));
    }
    try {
      writePending();
    } catch (...) {
      next->settle(&prepare);
      throw;
    }
    pending = std::move(next);
  };
  std::int64_t position = 0;
  try {
    items([&](Item&& item) {
      const std::int64_t i = position++;
      if (i < offset) {
        processed = i + 1;
        return;
      }
      if (batch.empty()) checkCancelled(token);
      batch.push_back(std::move(item));
      processed = i + 1;
      if (batch.size() >= limit) {
        checkCancelled(token);
        commit();
      }
    });
    checkCancelled(token);
    commit();
    checkCancelled(token);
    writePending();
  } catch (...) {
    if (pending) pending->settle(&prepare);
    throw;
  }
  finish(processed);
}

// Marks the index file at `path` damaged (meta "build_state" = "damaged") on a connection of its
// own that creates nothing and does not wait on a busy file, so that its freshness test fails
// and the next build makes it anew. Best effort: a file too damaged to take the mark fails its
// freshness test or its build's check anyway. Never throws.
void markIndexFileDamaged(const std::filesystem::path& path) noexcept;
// When `error` is damage of an index file (sqlite::SQLiteError::isDamage), marks the file at
// `path` damaged and answers true; false for any other error.
bool markIfDamage(const std::exception_ptr& error, const std::filesystem::path& path) noexcept;

// Damage found while answering, told to whoever watches: every index file marked damaged
// (markIndexFileDamaged, DictionaryIndexStore::markDamaged) is handed to each watcher, on the
// thread that marked it, until the returned watch is dropped. A watcher must not block; it may
// be called once more by a mark made while its watch is being dropped.
using IndexDamageWatcher = std::function<void(const std::filesystem::path&)>;
[[nodiscard]] std::shared_ptr<void> watchIndexDamage(IndexDamageWatcher watcher);
// Hands `path` to the watchers (the marks above do this). Never throws.
void tellIndexDamage(const std::filesystem::path& path) noexcept;

// Makes `at` a place a build may write its own file in. A symbolic link there is removed (the
// link alone, never what it names), and so is this name of a file that has other names (a hard
// link into another folder): a build never writes through a link nor into a file another index
// or the user still holds. Throws base::Error (with the path) when such a name cannot be removed,
// and (unreadable) when a folder or a device stands there, which a build never removes.
void claimIndexFilePlace(const std::filesystem::path& at);

// Whether the open index file must be made anew before a build: it is marked damaged, or
// SQLite's quick check (which reads, and so checks the seal of, every page) finds fault. A file
// that cannot even be read counts as damaged. Never throws.
bool isDamagedOnDisk(sqlite::Database& database) noexcept;

// Opens the store at `at` for a build, replacing a file that cannot be opened as our schema
// (other than for a busy lock or a missing folder) or that is damaged (isDamagedOnDisk), and
// tunes the build's connection.
template <class Store>
std::unique_ptr<Store> openIndexStoreForBuild(const std::filesystem::path& at) {
  claimIndexFilePlace(at);
  auto open = [&] { return std::make_unique<Store>(at); };
  std::unique_ptr<Store> store;
  try {
    store = open();
  } catch (const sqlite::SQLiteError& error) {
    // A full disk is no fault of the file: it is kept (a build resumed later goes on from it).
    if (error.isBusy() || error.category() == base::ErrorCategory::notFound || isDiskFull(std::current_exception())) {
      throw;
    }
  } catch (const base::Error& error) {
    if (error.category() == base::ErrorCategory::cancelled) throw;
  }
  if (store && isDamagedOnDisk(store->database())) store.reset();
  if (!store) {
    sqlite::removeDatabaseFiles(at);
    store = open();
  }
  store->database().executeOutsideTransaction("PRAGMA cache_size = -16384");
  store->database().executeOutsideTransaction("PRAGMA synchronous = NORMAL");
  return store;
}

}  // namespace tarnwick::library
