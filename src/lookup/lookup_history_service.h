// LookupHistoryService: the reader's look-up history — the queries looked up, oldest first,
// never the same query twice in a row — kept in memory, mirrored into the history database
// ("Library.sqlite", library::HistoryStoring) and published whole after every change. Beside
// the list it keeps a cursor (the current history item) and, in the store, the result index
// selected for it, so that the next start can show that query again with its selection, once
// (restore()).
//
// Opening: open() runs the store opener and the first read of the store (records, current
// index, selected index) as a utility pool task and finishes on the UI executor; calls made
// while an opening is in flight share it; an opening that gave no store can be tried again;
// a result arriving after cancel() is dropped. Queries recorded before the store opened are
// merged into it (a query equal to the last stored one is skipped) and then take the place of
// the query left by the previous run. A file SQLite finds damaged (at opening, which reads
// every page, or at the first read) is moved aside to "Library.sqlite.damaged" and the history
// starts empty in a new file; the hook set with setOnDamagedStoreSetAside hears of it. Only a
// damaged file is set aside: a busy or locked file, a full disk or a foreign schema leaves the
// file as it is and the opening fails.
//
// Decisions that differ from a plain mirror of the store:
//   - A record that exists only in memory (no store, or its append failed) gets a provisional
//     identifier below zero (-1, -2, …, never reused); the store's identifiers are positive, so
//     the two can never collide, and deleting a provisional record never reaches the store.
//   - The in-memory log holds at most kMaxLogRecords, the newest; older records stay in the
//     store (and in exports). Indexes written to the store count the records left out.
//   - exportRecords() fails (nothing) when no store is open or the read fails, instead of
//     answering an empty list that a later "replace" import would turn into a wiped history.
//   - An import merges by a hash set of (query, time in whole seconds): a record already
//     stored is not stored again. Backups carry whole seconds, the store milliseconds, so the
//     comparison is made at the backup's precision. Its reading, merging and writing run on the
//     pool, the new rows (or, on replace, all rows) in one transaction, so a large history never
//     holds the UI executor; a write that fails leaves the history as it was and says why.
//   - A merging import keeps the store under kMaxStoredRecords (or the rows it held before, when
//     more): past it, the newest rows by time are kept and the oldest dropped, so repeated
//     imports of different backups cannot grow the history without bound.
//   - Queries are trimmed and put in NFC, so canonically equivalent texts compare equal.
//
// Store errors never reach the callers but an import's, whose outcome says why: a failed append
// keeps the query in memory, failed deletes and index writes are ignored, a failed selection
// write is logged.
//
// Threading: every member on the UI executor (store calls are made there, synchronously,
// except the opening's and an import's, made on the pool; the store serialises its connection).
// Callbacks run on the UI executor. REQUIRES: the executor and the pool outlive the opening and
// import tasks (the service itself may go first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "l10n/placeholders.h"
#include "library/history_store.h"
#include "lookup/broadcast.h"
#include "runtime/task_pool.h"
#include "runtime/uuid.h"
#include "runtime/ui_executor.h"

namespace tarnwick::lookup {

// One history entry of a backup.
struct HistoryImportEntry {
  std::string query;
  library::StoredTime createdAt;
};

// What an import did: the status line when the entries were stored; the reason when the write
// failed (the history left as it was); neither when there was no store to write to.
struct HistoryImportOutcome {
  std::optional<std::string> line;
  std::optional<std::string> failure;
};

class LookupHistoryService {
 public:
  using Record = library::LookupHistoryRecord;
  using Log = std::shared_ptr<const std::vector<Record>>;
  // Blocking, called on the pool: the store for the database path (none: the store's default
  // place), or null when it cannot be opened.
  using StoreOpener =
      std::function<std::shared_ptr<library::HistoryStoring>(const std::optional<std::filesystem::path>&)>;
  // Renders an interface text key with its arguments in a language (the reader's localiser).
  using Localizer =
      std::function<std::string(std::string_view key, std::span<const l10n::Argument>, std::string_view language)>;

  struct Restored {
    std::string query;
    std::optional<std::int64_t> savedSelectionIndex;
    friend bool operator==(const Restored&, const Restored&) = default;
  };

  static constexpr std::size_t kMaxLogRecords = 10'000;
  // The most rows a merging import leaves in the store (what one backup may bring).
  static constexpr std::size_t kMaxStoredRecords = 100'000;
  static constexpr std::string_view kReplacedKey = "history replaced (%@ entries)";
  static constexpr std::string_view kMergedKey = "history (%@ imported)";
  // The reason an import gives when the store refused the rows (the store's own message after it).
  static constexpr std::string_view kNotSavedKey = "the history could not be saved: %@";

  // `containerFolder`: the folder for "Library.sqlite"; none: the store's default place.
  LookupHistoryService(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                       std::optional<std::filesystem::path> containerFolder);
  ~LookupHistoryService();
  LookupHistoryService(const LookupHistoryService&) = delete;
  LookupHistoryService& operator=(const LookupHistoryService&) = delete;

  // The default opener creates the folder and opens library::HistoryStore there.
  void setStoreOpener(StoreOpener opener) { opener_ = std::move(opener); }
  // The default fills the English key's placeholders.
  void setLocalizer(Localizer localizer) { localizer_ = std::move(localizer); }
  // The bound of the in-memory log (default kMaxLogRecords, at least 1); applies from the next
  // change of the log.
  void setMaxLogRecords(std::size_t limit) { maxLogRecords_ = limit < 1 ? 1 : limit; }
  // The bound a merging import keeps the store under (default kMaxStoredRecords, at least 1).
  void setMaxStoredRecords(std::size_t limit) { maxStoredRecords_ = limit < 1 ? 1 : limit; }

  // Called on the UI executor when an opening found the file damaged and set it aside.
  void setOnDamagedStoreSetAside(std::function<void()> hook) { onSetAside_ = std::move(hook); }

  // done(true) when a store is open afterwards.
  void open(std::function<void(bool)> done);
  // Why the last opening gave no store: the error it ended with (the product folder's lock, a
  // folder that cannot be made, SQLite's refusal …); null while none failed or when the opener
  // gave no store without an error.
  const std::exception_ptr& openFailure() const { return openFailure_; }
  void record(std::string_view query);
  void deleteRecord(std::int64_t id);
  void markCurrent(std::optional<std::int64_t> recordID);
  void persistSelectedEntry(std::optional<std::int64_t> index);
  void flush(std::optional<std::int64_t> selectedEntryIndex);
  std::optional<Restored> restore();
  // Every stored record, oldest first; nothing when there is no store or it cannot be read.
  void exportRecords(std::function<void(std::optional<std::vector<Record>>)> done);
  // Appends the entries not stored yet (oldest first), or replaces the history with them; `done`
  // on the UI executor.
  void applyImported(std::vector<HistoryImportEntry> entries, bool replace, std::string language,
                     std::function<void(HistoryImportOutcome)> done);
  // Closes the service for good: later calls do nothing, open() answers false.
  void cancel();

  const std::vector<Record>& log() const { return *log_; }
  std::optional<std::size_t> cursor() const { return cursor_; }
  bool hasStore() const { return store_ != nullptr; }
  bool isClosed() const { return phase_ == Phase::closed; }
  // Every change of the log, whole.
  Broadcast<Log>& updates() { return updates_; }

 private:
  enum class Phase { unopened, opening, ready, closed };
  enum class Restoration { unloaded, available, consumed };
  struct Snapshot {
    std::vector<Record> records;
    std::optional<std::int64_t> cursor;
    std::optional<std::int64_t> selected;
  };
  struct Opened {
    std::shared_ptr<library::HistoryStoring> store;
    Snapshot snapshot;
    bool setAside = false;  // the damaged file was moved aside for this one
  };

  // On the pool: the opener and the first read, once more after setting a damaged file aside.
  // Without a store, `failure` holds the error the opening ended with, if any.
  static std::optional<Opened> openAndRead(const StoreOpener& opener, const std::optional<std::filesystem::path>& path,
                                           std::stop_token stop, std::exception_ptr& failure);

  // On the pool: an import's write and the rows read back afterwards, or why the write failed.
  static std::variant<std::vector<Record>, std::string> writeImported(library::HistoryStoring& store,
                                                                      std::vector<HistoryImportEntry> entries, bool replace,
                                                                      std::size_t maxStored);

  void finishOpening(const runtime::Uuid& token, std::optional<Opened> opened, std::exception_ptr failure);
  void finishImport(std::variant<std::vector<Record>, std::string> written, bool replace, std::size_t count,
                    std::string_view language, const std::function<void(HistoryImportOutcome)>& done);
  void hydrate(std::optional<Snapshot> snapshot);
  void setLog(std::vector<Record> records);
  void storeCursor();
  void whenOpen(std::function<void()> then);

  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  std::optional<std::filesystem::path> container_;
  StoreOpener opener_;
  std::function<void()> onSetAside_;
  Localizer localizer_;
  std::shared_ptr<LookupHistoryService*> anchor_;

  Log log_;
  std::size_t maxLogRecords_ = kMaxLogRecords;
  std::size_t maxStoredRecords_ = kMaxStoredRecords;
  std::size_t dropped_ = 0;  // stored records older than the log's first
  std::optional<std::size_t> cursor_;
  std::shared_ptr<library::HistoryStoring> store_;
  Phase phase_ = Phase::unopened;
  runtime::Uuid openingToken_;
  runtime::TaskHandle openingTask_;
  std::vector<std::function<void(bool)>> openWaiters_;
  std::exception_ptr openFailure_;
  Restoration restoration_ = Restoration::unloaded;
  std::optional<Restored> restored_;
  std::int64_t nextProvisionalID_ = -1;
  Broadcast<Log> updates_;
};

}  // namespace tarnwick::lookup
