/*
 * Keeps the look-up history and two state values in SQLite. Each public operation hands a lambda
 * to the store's read or write queue, and the helpers work on the connection that lambda receives,
 * so all statements of one operation share a transaction. Row order comes from the ids, not from
 * the times, which may be equal. State values are stored as decimal text and pass through a strict
 * parser on the way back.
 */
#include "library/history_store.h"

#include <charconv>

#include "base/error.h"

namespace tarnwick::library {
namespace {

using sqlite::Connection;
using sqlite::Statement;

// These keys are stored in the database, so changing one would make values already saved under it
// unreachable.
constexpr const char* kCurrentIndexKey = "current_index";
constexpr const char* kSelectedEntryKey = "selected_entry_index";

// With AUTOINCREMENT SQLite remembers the highest id ever given, even after all rows are deleted,
// which keeps ordering by id equal to the order of recording.
void applyHistoryV1(Connection& c) {
  c.execute(
      "CREATE TABLE \"lookup_history\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"query\" TEXT NOT NULL, "
      "\"created_at\" DATETIME NOT NULL)");
  c.execute("CREATE INDEX \"lookup_history_created_at_idx\" ON \"lookup_history\"(\"created_at\")");
  c.execute("CREATE TABLE \"lookup_state\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT NOT NULL)");
}

std::int64_t insertRow(Statement& insert, Connection& c, const std::string& query, StoredTime at) {
  insert.bindText(1, query).bindText(2, formatStoredTime(at));
  insert.run();
  insert.reset();
  // SQLite keeps this value per connection, so it must be read on the inserting connection before
  // another insert replaces it.
  Statement rowid = c.prepare("SELECT last_insert_rowid()");
  rowid.step();
  return rowid.int64(0);
}

void putState(Connection& c, const char* key, std::int64_t value) {
  const std::string text = std::to_string(value);
  Statement update = c.prepare("UPDATE lookup_state SET value = ? WHERE key = ?");
  update.bindText(1, text).bindText(2, key);
  update.run();
  // SQLite counts a row matched by the UPDATE even when its value stays the same, so zero means
  // the key is absent and only then is a row inserted.
  if (c.changes() > 0) return;
  Statement insert = c.prepare("INSERT INTO lookup_state (key, value) VALUES (?, ?)");
  insert.bindText(1, key).bindText(2, text);
  insert.run();
}

// A missing row, a NULL and text that is not a valid index all give the same answer: nothing.
std::optional<std::int64_t> getState(Connection& c, const char* key) {
  Statement select = c.prepare("SELECT value FROM lookup_state WHERE key = ?");
  select.bindText(1, key);
  if (!select.step() || select.isNull(0)) return std::nullopt;
  return parseStoredIndex(select.textView(0));
}

// Expects the columns id, query, created_at in that order. One unreadable row throws and so fails
// the whole listing instead of being skipped.
LookupHistoryRecord readRow(const Statement& s) {
  if (s.isNull(0) || s.isNull(1) || s.isNull(2)) {
    throw base::Error(base::ErrorCategory::malformed, "history row cannot be read: a NULL value");
  }
  auto time = parseStoredTime(s.textView(2));
  if (!time) throw base::Error(base::ErrorCategory::malformed, "history row cannot be read: created_at");
  return LookupHistoryRecord{s.int64(0), s.text(1), *time};
}

constexpr const char* kInsertRow = "INSERT INTO lookup_history (query, created_at) VALUES (?, ?)";

// Ignores the ids in the records, so SQLite assigns new ones in list order. Must run inside a
// write transaction, so that a failure partway leaves none of the rows behind.
void insertRows(Connection& c, const std::vector<LookupHistoryRecord>& records) {
  Statement insert = c.prepare(kInsertRow);
  for (const LookupHistoryRecord& record : records) {
    insert.bindText(1, record.query).bindText(2, formatStoredTime(record.createdAt));
    insert.run();
    insert.reset();
  }
}

}  // namespace

// Examples: "+12" gives 12, "-7" gives -7, while "", "-", " 5" and "9223372036854775808" give
// nothing, the last because it is one above the signed 64-bit maximum.
std::optional<std::int64_t> parseStoredIndex(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Checks what remains after one sign has been removed. Without it "+-5" would be cut to "-5" and
  // accepted by from_chars as -5.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative value fits.
  std::string signedText = negative ? "-" : "";
  // Only a minus is put back, since std::from_chars does not accept a leading plus.
  signedText += text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

// Both constructors open with this list, so an in-memory store has the same schema as one on disk.
const std::vector<sqlite::Migration>& HistoryStore::migrations() {
  static const std::vector<sqlite::Migration> list = {{"v1_initial", applyHistoryV1}};
  return list;
}

HistoryStore::HistoryStore(const std::optional<std::filesystem::path>& path)
    : store_(openStoreFile(path, kHistoryFileName, migrations())) {}

HistoryStore::HistoryStore(InMemoryTag) : store_(openStoreInMemory(migrations())) {}

std::unique_ptr<HistoryStore> HistoryStore::inMemory() {
  // std::make_unique could not reach the private constructor, hence the plain new.
  return std::unique_ptr<HistoryStore>(new HistoryStore(InMemoryTag{}));
}

LookupHistoryRecord HistoryStore::append(const std::string& query, StoredTime at) {
  return dbQueue().write([&](Connection& c) {
    Statement insert = c.prepare(kInsertRow);
    const std::int64_t id = insertRow(insert, c, query, at);
    return LookupHistoryRecord{id, query, truncateToMilliseconds(at)};
  });
}

std::vector<LookupHistoryRecord> HistoryStore::orderedHistory(std::optional<std::int64_t> limit) {
  return dbQueue().read([&](Connection& c) {
    std::vector<LookupHistoryRecord> rows;
    Statement select = limit ? c.prepare("SELECT id, query, created_at FROM lookup_history ORDER BY id LIMIT ?")
                             : c.prepare("SELECT id, query, created_at FROM lookup_history ORDER BY id");
    // The placeholder exists only in the limited statement. SQLite returns no rows for a limit of
    // 0 and treats a negative limit as no limit.
    if (limit) select.bind(1, *limit);
    while (select.step()) rows.push_back(readRow(select));
    return rows;
  });
}

// The stored cursor and selected entry are left as they are, even when the deletion shifts the
// positions of later rows.
void HistoryStore::deleteID(std::int64_t id) {
  dbQueue().write([&](Connection& c) {
    Statement remove = c.prepare("DELETE FROM lookup_history WHERE id = ?");
    remove.bind(1, id);
    remove.run();
  });
}

void HistoryStore::setHistory(const std::vector<LookupHistoryRecord>& records) {
  dbQueue().write([&](Connection& c) {
    // Runs in the same transaction as the inserts, so a failed insert also brings the old rows
    // back. The two state values are not touched.
    c.execute("DELETE FROM lookup_history");
    insertRows(c, records);
  });
}

void HistoryStore::appendAll(const std::vector<LookupHistoryRecord>& records) {
  dbQueue().write([&](Connection& c) { insertRows(c, records); });
}

void HistoryStore::setCurrentIndex(std::int64_t index) {
  dbQueue().write([&](Connection& c) { putState(c, kCurrentIndexKey, index); });
}

std::optional<std::int64_t> HistoryStore::currentIndex() {
  return dbQueue().read([](Connection& c) { return getState(c, kCurrentIndexKey); });
}

void HistoryStore::setSelectedEntryIndex(std::optional<std::int64_t> index) {
  dbQueue().write([&](Connection& c) {
    if (index) {
      putState(c, kSelectedEntryKey, *index);
      return;
    }
    Statement remove = c.prepare("DELETE FROM lookup_state WHERE key = ?");
    remove.bindText(1, kSelectedEntryKey);
    remove.run();
  });
}

std::optional<std::int64_t> HistoryStore::selectedEntryIndex() {
  return dbQueue().read([](Connection& c) { return getState(c, kSelectedEntryKey); });
}

std::vector<std::string> HistoryStore::recentQueries(std::int64_t limit) {
  return dbQueue().read([&](Connection& c) {
    std::vector<std::string> queries;
    Statement select = c.prepare("SELECT query FROM lookup_history ORDER BY id DESC LIMIT ?");
    // As in the ordered listing, a negative limit means all rows to SQLite.
    select.bind(1, limit);
    while (select.step()) queries.push_back(select.text(0));
    return queries;
  });
}

std::int64_t HistoryStore::count() {
  return dbQueue().read([](Connection& c) {
    Statement count = c.prepare("SELECT COUNT(*) FROM lookup_history");
    return count.step() ? count.int64(0) : 0;
  });
}

void HistoryStore::clear() {
  dbQueue().write([](Connection& c) {
    c.execute("DELETE FROM lookup_history");
    c.execute("DELETE FROM lookup_state");
  });
}

void HistoryStore::replace(const std::vector<std::string>& queries, std::int64_t currentIndex, StoredTime at) {
  dbQueue().write([&](Connection& c) {
    c.execute("DELETE FROM lookup_history");
    Statement insert = c.prepare(kInsertRow);
    // Formatted once, so all new rows carry the same time and only their ids keep the order of the
    // list.
    const std::string time = formatStoredTime(at);
    for (const std::string& query : queries) {
      insert.bindText(1, query).bindText(2, time);
      insert.run();
      insert.reset();
    }
    // Written in the same transaction as the rows, so readers do not see the new history with the
    // old cursor. The index is stored as given, without comparing it with the number of queries.
    putState(c, kCurrentIndexKey, currentIndex);
  });
}

}  // namespace tarnwick::library
