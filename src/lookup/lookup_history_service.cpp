/*
 * Keeps the look-up history as a log in memory with a cursor and mirrors both to a store. open
 * reads the store on the task pool; finishOpening, posted to the UI executor, installs it and lets
 * hydrate join the stored rows with those recorded meanwhile. Operations work on the log whether
 * or not the store is there yet. Changing the log means putting a new immutable vector in its
 * place and publishing it, so a reader's copy stays as it was. After cancel the phase is closed,
 * and operations do nothing or answer with an empty result.
 */
#include "lookup/lookup_history_service.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "indexes/sqlite_database.h"
#include "library/store_database.h"
#include "runtime/job_errors.h"
#include "runtime/log.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

using library::StoredTime;

const runtime::Logger& logger() {
  // The logger is allocated and never destroyed, so code that runs while the process exits can
  // still use it.
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.reader", "history");
  return log;
}

// Errors reach the opening task, which tells damage from other failures (a folder that cannot be
// made included, so that the start can say why).
std::shared_ptr<library::HistoryStoring> openDefaultStore(const std::optional<std::filesystem::path>& path) {
  if (path) std::filesystem::create_directories(path->parent_path());
  return std::make_shared<library::HistoryStore>(path);
}

// Rethrowing is how the type behind the pointer is found. The pointer must not be null, which
// holds for the caller because it asks only after a catch.
bool isDamage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const library::sqlite::SQLiteError& e) {
    return e.isDamage();
  } catch (...) {
    return false;
  }
}

std::string renderKey(std::string_view key, std::span<const l10n::Argument> arguments, std::string_view language) {
  return l10n::substitutePlaceholders(key, arguments, language);
}

// (query, time in whole seconds) of a record, as one hashable text. A backup carries whole
// seconds while the store keeps milliseconds, so the import compares at the backup's precision:
// importing the same backup twice stores nothing the second time.
std::string mergeKey(const std::string& query, StoredTime time) {
  // Rounding down puts 12.345 s and 12.000 s on the same second, 12. The number comes first and
  // holds only digits and a sign, so the separator after it is unambiguous whatever the query
  // contains.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  return std::to_string(seconds) + '\x1F' + query;
}

// The sort is stable: rows with equal times, common at a precision of whole seconds, keep the
// order they came in.
void sortByTime(std::vector<library::LookupHistoryRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
}

}  // namespace

// anchor_ holds a pointer to this service, and background work keeps only weak references to it,
// so a callback can tell whether the service still exists. log_ starts as an empty vector, never
// null, so it can be read before any opening.
LookupHistoryService::LookupHistoryService(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                           std::optional<std::filesystem::path> containerFolder)
    : ui_(ui),
      pool_(pool),
      container_(std::move(containerFolder)),
      opener_(openDefaultStore),
      localizer_(renderKey),
      anchor_(std::make_shared<LookupHistoryService*>(this)),
      log_(std::make_shared<const std::vector<Record>>()) {}

LookupHistoryService::~LookupHistoryService() {
  // Callbacks that are already posted may still run after this. With the anchor gone their lock
  // fails, and they leave the service untouched.
  openingTask_.cancel();
  anchor_.reset();
}

// ---- opening --------------------------------------------------------------------------------

void LookupHistoryService::open(std::function<void(bool)> done) {
  // When the outcome is already known, done runs inside this call. A failed opening puts the phase
  // back to unopened, so a later call tries again.
  if (phase_ == Phase::closed) {
    done(false);
    return;
  }
  if (phase_ == Phase::ready) {
    done(store_ != nullptr);
    return;
  }
  // The caller is queued before the phase is tested, so callers arriving during an opening share
  // its one task and its result.
  openWaiters_.push_back(std::move(done));
  if (phase_ == Phase::opening) return;  // joins the opening in flight

  phase_ = Phase::opening;
  // Each opening gets a new token, by which finishOpening recognises and drops the result of an
  // earlier one.
  openingToken_ = runtime::Uuid::random();
  std::optional<std::filesystem::path> path;
  if (container_) path = *container_ / std::string(library::kHistoryFileName);
  // The task gets its own copies of the opener, path and token, so it reads no member from the
  // pool thread. The executor is captured by reference and must outlive the task.
  openingTask_ = pool_.submit(
      runtime::TaskPriority::utility,
      [&ui = ui_, opener = opener_, path = std::move(path), token = openingToken_,
       anchor = std::weak_ptr<LookupHistoryService*>(anchor_)](std::stop_token stop) {
        std::exception_ptr failure;
        std::optional<Opened> opened = openAndRead(opener, path, stop, failure);
        // The failure moves to the UI thread: no reference to it stays on this thread while it is
        // read there (a last reference dropped here would free it beside that read).
        ui.post([anchor, token, opened = std::move(opened), failure = std::move(failure)]() mutable {
          if (const auto self = anchor.lock()) (*self)->finishOpening(token, std::move(opened), failure);
        });
      });
}

// Runs on the pool thread and makes at most two rounds. Damage in the first moves the file aside
// and opens again; any failure in the second ends the loop, because setAside is then true.
// Returning nothing with a null failure means that there was no store or that the task was
// stopped.
std::optional<LookupHistoryService::Opened> LookupHistoryService::openAndRead(
    const StoreOpener& opener, const std::optional<std::filesystem::path>& path, std::stop_token stop,
    std::exception_ptr& failure) {
  bool setAside = false;
  for (;;) {
    // Clears the damage error of the first round, so that a successful second round does not
    // report it.
    failure = nullptr;
    std::shared_ptr<library::HistoryStoring> store;
    try {
      store = opener ? opener(path) : nullptr;
      if (!store || stop.stop_requested()) return std::nullopt;
      Snapshot snapshot;
      snapshot.records = store->orderedHistory();
      snapshot.cursor = store->currentIndex();
      snapshot.selected = store->selectedEntryIndex();
      return Opened{std::move(store), std::move(snapshot), setAside};
    } catch (...) {
      failure = std::current_exception();
    }
    store.reset();  // closes the connection before the file is moved
    if (setAside || !isDamage(failure)) {
      logger().error("the history store could not be opened: {}", runtime::describeError(failure));
      return std::nullopt;
    }
    try {
      const auto file = library::storeFilePath(path, library::kHistoryFileName);
      library::setDamagedStoreAside(file);
      logger().notice("the damaged history store was kept as {}.damaged; the history starts empty",
                      file.filename().string());
    } catch (...) {
      logger().error("the damaged history store could not be moved aside: {}",
                     runtime::describeError(std::current_exception()));
      return std::nullopt;
    }
    setAside = true;
  }
}

void LookupHistoryService::finishOpening(const runtime::Uuid& token, std::optional<Opened> opened,
                                         std::exception_ptr failure) {
  if (phase_ != Phase::opening || token != openingToken_) return;  // closed, or another opening decides
  openingTask_ = {};
  openFailure_ = opened ? nullptr : std::move(failure);
  if (opened) {
    // The store must be in place before hydrate is called, which returns at once without one.
    store_ = std::move(opened->store);
    phase_ = Phase::ready;
    hydrate(std::move(opened->snapshot));
    if (opened->setAside && onSetAside_) {
      // The hook is called through a copy, so it may replace or clear onSetAside_ while it runs.
      const auto hook = onSetAside_;
      hook();
    }
  } else {
    phase_ = Phase::unopened;
  }
  // The list is emptied before the calls. A waiter that calls open again then joins a new list
  // instead of changing the one being walked.
  auto waiters = std::exchange(openWaiters_, {});
  for (auto& waiter : waiters) waiter(store_ != nullptr);
}

void LookupHistoryService::whenOpen(std::function<void()> then) {
  // The function also runs when the service is closed or the opening has failed, so it has to test
  // the phase and the store itself. The anchor check below covers functions that captured a bare
  // this.
  if (store_ || phase_ == Phase::closed) {
    then();
    return;
  }
  open([anchor = std::weak_ptr<LookupHistoryService*>(anchor_), then = std::move(then)](bool) {
    if (anchor.lock()) then();
  });
}

// ---- the log --------------------------------------------------------------------------------

void LookupHistoryService::setLog(std::vector<Record> records) {
  // The oldest records go first. dropped_ counts the rows missing at the front, so a log position
  // plus dropped_ is the position in the full history. With a limit of 3, five records leave
  // dropped_ at 2, and log position 0 stands for row 2.
  if (records.size() > maxLogRecords_) {
    const std::size_t drop = records.size() - maxLogRecords_;
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped_ += drop;
  }
  log_ = std::make_shared<const std::vector<Record>>(std::move(records));
  updates_.publish(log_);
}

void LookupHistoryService::storeCursor() {
  if (!store_) return;
  try {
    // Stores the position in the full history, or -1 without a cursor: log position 1 with two
    // dropped rows is written as 3. A failed write is ignored, and the cursor in memory stays
    // valid.
    store_->setCurrentIndex(cursor_ ? static_cast<std::int64_t>(*cursor_ + dropped_) : -1);
  } catch (...) {
  }
}

// Joins the stored rows and the log once: the paths past the first test move restoration_ on from
// unloaded. finishOpening passes the snapshot read on the pool thread; other callers pass none,
// and the store is then read here.
void LookupHistoryService::hydrate(std::optional<Snapshot> snapshot) {
  if (phase_ == Phase::closed || !store_ || restoration_ != Restoration::unloaded) return;
  if (!snapshot) {
    try {
      Snapshot read;
      read.records = store_->orderedHistory();
      read.cursor = store_->currentIndex();
      read.selected = store_->selectedEntryIndex();
      snapshot = std::move(read);
    } catch (...) {
      restoration_ = Restoration::consumed;
      return;
    }
  }
  std::vector<Record> merged = std::move(snapshot->records);
  bool mergedAny = false;
  try {
    for (const Record& pending : *log_) {
      // Applies the rule of record across the seam: if the stored rows end with "cat" and "cat",
      // "dog" are pending, only "dog" is appended. The pending record's own time is passed on.
      if (!merged.empty() && merged.back().query == pending.query) continue;
      merged.push_back(store_->append(pending.query, pending.createdAt));
      mergedAny = true;
    }
  } catch (...) {
    // log_ has not been replaced yet, so the records made in this session stay in it.
    restoration_ = Restoration::consumed;
    return;
  }
  const std::size_t total = merged.size();
  std::optional<std::size_t> fullCursor;
  std::optional<Restored> restored;
  if (total > 0) {
    // Records made before the store was ready mean that the user has moved on, so the cursor goes
    // to the newest row and nothing is restored.
    if (mergedAny) {
      fullCursor = total - 1;
    } else {
      const std::int64_t last = static_cast<std::int64_t>(total - 1);
      // Guards against a stored cursor that no longer fits the rows: with five rows, 9 becomes 4,
      // and a missing cursor also becomes 4.
      const std::int64_t stored = std::clamp<std::int64_t>(snapshot->cursor.value_or(last), 0, last);
      fullCursor = static_cast<std::size_t>(stored);
      restored = Restored{merged[*fullCursor].query, snapshot->selected};
    }
  }
  // merged is the full history, so the count starts again before setLog adds what it trims.
  dropped_ = 0;
  setLog(std::move(merged));
  // Translates the full position to the trimmed log: with two rows dropped, 4 becomes 2, while 1
  // was itself dropped and becomes 0.
  if (fullCursor) cursor_ = *fullCursor >= dropped_ ? *fullCursor - dropped_ : 0;
  if (total == 0) {
    restored_.reset();
    restoration_ = Restoration::available;
  } else if (mergedAny) {
    storeCursor();
    restoration_ = Restoration::consumed;
  } else {
    restored_ = std::move(restored);
    restoration_ = Restoration::available;
  }
}

// ---- operations -----------------------------------------------------------------------------

void LookupHistoryService::record(std::string_view rawQuery) {
  if (phase_ == Phase::closed) return;
  hydrate(std::nullopt);
  // Without a store restoration_ stays unloaded, so the hydrate call in finishOpening can still
  // merge this record.
  if (store_) restoration_ = Restoration::consumed;
  std::string query = text::nfc(text::trim(rawQuery));
  if (query.empty()) return;
  // Looking up the newest query again adds no record, but the cursor still moves to the end below.
  if (log_->empty() || log_->back().query != query) {
    std::optional<Record> added;
    if (store_) {
      try {
        added = store_->append(query);
      } catch (...) {
        added.reset();
      }
    }
    // With no store, or after a failed append, the record lives in memory only. Its identifier
    // counts downwards, away from the store's positive ones, and its time is cut to the precision
    // the store keeps.
    if (!added) {
      added = Record{nextProvisionalID_--, std::move(query),
                     library::truncateToMilliseconds(std::chrono::system_clock::now())};
    }
    std::vector<Record> next = *log_;
    next.push_back(std::move(*added));
    setLog(std::move(next));
  }
  // The log cannot be empty here, because its last query matched or a record was just added; this
  // needs maxLogRecords_ to be above zero.
  cursor_ = log_->size() - 1;
  storeCursor();
}

void LookupHistoryService::deleteRecord(std::int64_t id) {
  if (phase_ == Phase::closed) return;
  hydrate(std::nullopt);
  if (store_) {
    restoration_ = Restoration::consumed;
    // A provisional identifier (below zero) names a record kept only in memory: the store
    // never hears of it, so it can never remove a stored record that has the same number.
    if (id > 0) {
      try {
        store_->deleteID(id);
      } catch (...) {
      }
    }
  }
  const auto found = std::find_if(log_->begin(), log_->end(), [id](const Record& r) { return r.id == id; });
  // A record trimmed from the log is not found here, although the store has already been told to
  // delete it.
  if (found == log_->end()) return;
  std::vector<Record> next = *log_;
  next.erase(next.begin() + (found - log_->begin()));
  const std::size_t remaining = next.size();
  log_ = std::make_shared<const std::vector<Record>>(std::move(next));
  updates_.publish(log_);
  if (cursor_) {
    // The empty log is handled first, since remaining - 1 would wrap at zero. Otherwise a cursor
    // beyond the end moves to the last record: deleting one of three with the cursor at 2 leaves
    // it at 1.
    if (remaining == 0) cursor_.reset();
    else if (*cursor_ > remaining - 1) cursor_ = remaining - 1;
  }
  storeCursor();
}

void LookupHistoryService::markCurrent(std::optional<std::int64_t> recordID) {
  if (phase_ == Phase::closed) return;
  hydrate(std::nullopt);
  // Even a call without an identifier uses up the restoration once the store is there.
  if (store_) restoration_ = Restoration::consumed;
  if (!recordID) return;
  const auto found =
      std::find_if(log_->begin(), log_->end(), [&](const Record& r) { return r.id == *recordID; });
  if (found == log_->end()) return;
  cursor_ = static_cast<std::size_t>(found - log_->begin());
  storeCursor();
}

void LookupHistoryService::persistSelectedEntry(std::optional<std::int64_t> index) {
  if (phase_ == Phase::closed || !store_) return;
  try {
    store_->setSelectedEntryIndex(index);
  } catch (const std::exception& error) {
    logger().error("[history] persist selection failed: {}", error.what());
  } catch (...) {
    logger().error("[history] persist selection failed: unknown error");
  }
}

void LookupHistoryService::flush(std::optional<std::int64_t> selectedEntryIndex) {
  // With an empty log the stored cursor and selection are left as they are.
  if (phase_ == Phase::closed || !store_ || log_->empty()) return;
  storeCursor();
  try {
    store_->setSelectedEntryIndex(selectedEntryIndex);
  } catch (...) {
  }
}

// Hands out the saved position at most once. Before the store is ready it returns nothing but
// leaves restoration_ unloaded, so a later call can still succeed. An operation that has marked it
// consumed takes precedence over the saved position.
std::optional<LookupHistoryService::Restored> LookupHistoryService::restore() {
  if (phase_ == Phase::closed) return std::nullopt;
  hydrate(std::nullopt);
  if (restoration_ != Restoration::available) return std::nullopt;
  restoration_ = Restoration::consumed;
  return std::exchange(restored_, std::nullopt);
}

void LookupHistoryService::exportRecords(std::function<void(std::optional<std::vector<Record>>)> done) {
  whenOpen([this, done = std::move(done)] {
    if (phase_ == Phase::closed || !store_) {
      done(std::nullopt);
      return;
    }
    try {
      // Reads the store rather than log_, which may have lost its oldest rows to the limit.
      done(store_->orderedHistory());
    } catch (...) {
      done(std::nullopt);
    }
  });
}

void LookupHistoryService::applyImported(std::vector<HistoryImportEntry> entries, bool replace, std::string language,
                                         std::function<void(HistoryImportOutcome)> done) {
  whenOpen([this, entries = std::move(entries), replace, language = std::move(language),
            done = std::move(done)]() mutable {
    if (phase_ == Phase::closed || !store_) {
      done({});
      return;
    }
    // Consumed before the writing starts, so restore cannot bring back a position in rows that the
    // import is about to change.
    restoration_ = Restoration::consumed;
    // Taken before entries is moved into the task. It counts the entries handed in, including
    // those a merge then skips as already stored.
    const std::size_t count = entries.size();
    pool_.submit(runtime::TaskPriority::userInitiated,
                 [&ui = ui_, store = store_, entries = std::move(entries), replace, count, language = std::move(language),
                  maxStored = maxStoredRecords_, anchor = std::weak_ptr<LookupHistoryService*>(anchor_),
                  done = std::move(done)](std::stop_token) mutable {
                   auto written = writeImported(*store, std::move(entries), replace, maxStored);
                   ui.post([anchor, written = std::move(written), replace, count, language = std::move(language),
                            done = std::move(done)]() mutable {
                     const auto self = anchor.lock();
                     if (!self) return done({});
                     (*self)->finishImport(std::move(written), replace, count, language, done);
                   });
                 });
  });
}

// Runs on the pool thread and works only on its arguments. It returns the rows to show afterwards,
// or the error text when writing failed.
std::variant<std::vector<LookupHistoryService::Record>, std::string> LookupHistoryService::writeImported(
    library::HistoryStoring& store, std::vector<HistoryImportEntry> entries, bool replace, std::size_t maxStored) {
  std::vector<Record> imported;
  imported.reserve(entries.size());
  for (HistoryImportEntry& e : entries) imported.push_back(Record{std::nullopt, std::move(e.query), e.createdAt});
  sortByTime(imported);
  std::vector<Record> expected;  // the rows the store should hold afterwards
  try {
    if (replace) {
      store.setHistory(imported);
      expected = std::move(imported);
    } else {
      expected = store.orderedHistory();
      std::unordered_set<std::string> stored;
      stored.reserve(expected.size());
      for (const Record& r : expected) stored.insert(mergeKey(r.query, r.createdAt));
      std::vector<Record> fresh;
      for (Record& r : imported) {
        if (!stored.contains(mergeKey(r.query, r.createdAt))) fresh.push_back(std::move(r));
      }
      // The bound is never below what the store already holds, so a merge does not reduce the
      // number of rows. With a maximum of 100 and 120 stored rows it is 120; ten fresh rows then
      // exceed it, and the newest 120 of the 130 remain.
      const std::size_t bound = std::max(maxStored, expected.size());
      if (expected.size() + fresh.size() <= bound) {
        store.appendAll(fresh);
        expected.insert(expected.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      } else {
        // Over the bound: the newest rows by time, oldest first, in one transaction.
        expected.insert(expected.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        sortByTime(expected);
        expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(bound));
        store.setHistory(expected);
      }
    }
  } catch (...) {
    return runtime::errorMessage(std::current_exception());  // worded in finishImport, in the user's language
  }
  // The import is already written at this point. Reading back supplies the store's identifiers; if
  // that fails, the expected rows are returned so that a saved import is not reported as failed.
  try {
    return store.orderedHistory();
  } catch (...) {
    return expected;
  }
}

void LookupHistoryService::finishImport(std::variant<std::vector<Record>, std::string> written, bool replace,
                                        std::size_t count, std::string_view language,
                                        const std::function<void(HistoryImportOutcome)>& done) {
  if (phase_ == Phase::closed) return done({});
  if (auto* failure = std::get_if<std::string>(&written)) {
    const l10n::Argument reason{std::move(*failure)};
    return done({std::nullopt, localizer_(kNotSavedKey, std::span<const l10n::Argument>(&reason, 1), language)});
  }
  auto now = std::move(std::get<std::vector<Record>>(written));
  // Look-ups recorded while the import ran are newer than every row read back (rows without an
  // identifier were not read back: none is known newer).
  const std::int64_t newest = now.empty() ? 0 : now.back().id.value_or(INT64_MAX);
  for (const Record& r : *log_) {
    // If the last row read back has identifier 40, a log holding -2, 38 and 41 contributes only
    // 41. Provisional identifiers are below zero and do not pass.
    if (r.id && *r.id > newest) now.push_back(r);
  }
  // The rows are again the full history, so the count of dropped rows restarts before setLog trims
  // them.
  dropped_ = 0;
  setLog(std::move(now));
  cursor_ = log_->empty() ? std::nullopt : std::optional<std::size_t>(log_->size() - 1);
  storeCursor();
  const l10n::Argument argument{std::to_string(count)};
  done({localizer_(replace ? kReplacedKey : kMergedKey, std::span<const l10n::Argument>(&argument, 1), language),
        std::nullopt});
}

void LookupHistoryService::cancel() {
  if (phase_ == Phase::closed) return;
  openingTask_.cancel();
  openingTask_ = {};
  // The phase changes before the waiters run, so one that calls open again is answered with false
  // at once. An import in progress is not stopped: its rows are still written, and finishImport
  // then answers with an empty outcome.
  phase_ = Phase::closed;
  updates_.finish();
  auto waiters = std::exchange(openWaiters_, {});
  for (auto& waiter : waiters) waiter(false);
}

}  // namespace tarnwick::lookup
