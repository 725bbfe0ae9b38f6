// The history database "Library.sqlite": one row per recorded look-up, in the order of
// recording, and two state values (the history cursor and the selected result entry).
//
// Schema (migration "v1_initial"): lookup_history(id INTEGER PRIMARY KEY AUTOINCREMENT, query,
// created_at) indexed by created_at; lookup_state(key TEXT PRIMARY KEY, value). Ids are never
// reused, also after clear(). Times are stored as "yyyy-MM-dd HH:mm:ss.SSS" UTC (stored_time.h):
// a record returned by append() already carries its time truncated to the millisecond, so it
// equals the row read back and the same row exported and imported again.
//
// Every operation is one transaction on the store's serialised connection; a failed write
// leaves the file as it was. Errors are thrown unchanged. The store holds the product folder's
// lock for its lifetime (product_folder.h); connection settings in store_database.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexes/sqlite_database.h"
#include "library/store_database.h"
#include "library/stored_time.h"

namespace tarnwick::library {

inline constexpr std::string_view kHistoryFileName = "Library.sqlite";

struct LookupHistoryRecord {
  static constexpr std::string_view databaseTableName = "lookup_history";

  std::optional<std::int64_t> id;  // none until inserted
  std::string query;
  StoredTime createdAt;

  friend bool operator==(const LookupHistoryRecord&, const LookupHistoryRecord&) = default;
};

class HistoryStoring {
 public:
  virtual ~HistoryStoring() = default;

  // Inserts a row; returns it with its new id and its time as stored (to the millisecond).
  virtual LookupHistoryRecord append(const std::string& query, StoredTime at) = 0;
  // All rows by id ascending (oldest first); with a limit, the oldest `limit` rows.
  virtual std::vector<LookupHistoryRecord> orderedHistory(std::optional<std::int64_t> limit) = 0;
  // A missing id is no error.
  virtual void deleteID(std::int64_t id) = 0;
  // Replaces every history row by the records' queries and times, in list order, under new ids.
  virtual void setHistory(const std::vector<LookupHistoryRecord>& records) = 0;
  // Appends the records' queries and times, in list order, under new ids: all or none.
  virtual void appendAll(const std::vector<LookupHistoryRecord>& records) = 0;
  virtual void setCurrentIndex(std::int64_t index) = 0;
  virtual std::optional<std::int64_t> currentIndex() = 0;
  // Without a value the row is deleted.
  virtual void setSelectedEntryIndex(std::optional<std::int64_t> index) = 0;
  virtual std::optional<std::int64_t> selectedEntryIndex() = 0;

  LookupHistoryRecord append(const std::string& query) { return append(query, std::chrono::system_clock::now()); }
  std::vector<LookupHistoryRecord> orderedHistory() { return orderedHistory(std::nullopt); }
};

class HistoryStore final : public HistoryStoring {
 public:
  // `path` the database file (its folder must exist and is locked); without it
  // "Library.sqlite" in the product folder, created when missing.
  explicit HistoryStore(const std::optional<std::filesystem::path>& path = std::nullopt);
  static std::unique_ptr<HistoryStore> inMemory();

  using HistoryStoring::append;
  using HistoryStoring::orderedHistory;
  LookupHistoryRecord append(const std::string& query, StoredTime at) override;
  std::vector<LookupHistoryRecord> orderedHistory(std::optional<std::int64_t> limit) override;
  void deleteID(std::int64_t id) override;
  void setHistory(const std::vector<LookupHistoryRecord>& records) override;
  void appendAll(const std::vector<LookupHistoryRecord>& records) override;
  void setCurrentIndex(std::int64_t index) override;
  std::optional<std::int64_t> currentIndex() override;
  void setSelectedEntryIndex(std::optional<std::int64_t> index) override;
  std::optional<std::int64_t> selectedEntryIndex() override;

  // Newest first, at most `limit` queries; repeats are not merged.
  std::vector<std::string> recentQueries(std::int64_t limit);
  std::int64_t count();
  // Deletes every history row and both state values.
  void clear();
  // Replaces the history by `queries` (all at `at`) and sets the cursor; the selected entry stays.
  void replace(const std::vector<std::string>& queries, std::int64_t currentIndex, StoredTime at);

  sqlite::Database& dbQueue() noexcept { return *store_.database; }
  static const std::vector<sqlite::Migration>& migrations();

 private:
  struct InMemoryTag {};
  explicit HistoryStore(InMemoryTag);
  OpenedStore store_;
};

// A stored state value: an optional "+" or "-", one or more ASCII digits, nothing else, within
// the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> parseStoredIndex(std::string_view text) noexcept;

}  // namespace tarnwick::library
