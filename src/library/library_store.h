// The registry database "Registry.sqlite": registered dictionaries (by path, in library order,
// with their switches and last recorded metadata), the user's groups and their ordered members.
//
// Schema (migration "v1_initial", recorded by the SQLite layer):
//   registered_dictionary(id TEXT PK, main_path TEXT NOT NULL (unique index), format, title,
//     enabled, indexing_enabled, sort_order, file_size, file_mtime, headword_count,
//     fulltext_enabled, fuzzy_enabled, body_enabled)
//   dictionary_group(id TEXT PK, name, sort_order)
//   group_member(group_id → dictionary_group ON DELETE CASCADE, dict_id, sort_order,
//     PK(group_id, dict_id)), indexed by group_id
// Booleans are 1/0, times "yyyy-MM-dd HH:mm:ss.SSS" UTC (stored_time.h), absent values NULL.
// Writes find their rows by identifier without regard to letter case (identifiers are written in
// upper case, but a row another writer left in lower case is still the same dictionary: a case-
// sensitive match changed nothing and reported success).
//
// Every operation is one transaction on the store's serialised connection (reads deferred,
// writes immediate, rolled back when a statement fails); failures are thrown unchanged
// (sqlite::SQLiteError). The store keeps nothing in memory but its connection and the product
// folder's lock (product_folder.h), held for its lifetime. See store_database.h for the
// connection settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "indexes/sqlite_database.h"
#include "library/store_database.h"
#include "library/stored_time.h"

namespace tarnwick::library {

inline constexpr std::string_view kRegistryFileName = "Registry.sqlite";

struct RegisteredDictionaryRecord {
  std::string id;
  std::string mainPath;
  std::string format;
  std::optional<std::string> title;
  bool enabled = true;
  bool indexingEnabled = false;
  bool fulltextEnabled = false;
  bool fuzzyEnabled = false;
  bool bodyEnabled = true;
  std::int64_t sortOrder = 0;
  std::optional<std::int64_t> fileSize;
  std::optional<StoredTime> fileMtime;
  std::optional<std::int64_t> headwordCount;

  friend bool operator==(const RegisteredDictionaryRecord&, const RegisteredDictionaryRecord&) = default;
};

struct DictionaryGroupRecord {
  std::string id;
  std::string name;
  std::int64_t sortOrder = 0;

  friend bool operator==(const DictionaryGroupRecord&, const DictionaryGroupRecord&) = default;
};

struct SortOrderUpdate {
  std::string id;
  std::int64_t sortOrder = 0;
};

struct DictionaryGroupListing {
  DictionaryGroupRecord group;
  std::vector<std::string> memberIDs;

  friend bool operator==(const DictionaryGroupListing&, const DictionaryGroupListing&) = default;
};

struct EnabledUpdate {
  std::string id;
  bool enabled = true;
};

struct GroupMembersUpdate {
  std::string groupID;
  std::vector<std::string> dictIDs;
};

// Changes written together (a backup's import): switches, sort orders, new group rows, then
// group member lists, each as its single operation would write it.
struct RegistryChanges {
  std::vector<EnabledUpdate> enabled;
  std::vector<SortOrderUpdate> sortOrders;
  std::vector<DictionaryGroupRecord> newGroups;
  std::vector<GroupMembersUpdate> groupMembers;

  bool empty() const { return enabled.empty() && sortOrders.empty() && newGroups.empty() && groupMembers.empty(); }
};

class LibraryStoring {
 public:
  virtual ~LibraryStoring() = default;

  // Every row, by sort_order ascending (ties in no defined order).
  virtual std::vector<RegisteredDictionaryRecord> registered() = 0;
  virtual bool isEmpty() = 0;
  // Update-then-insert on id: an existing row gets all twelve other columns rewritten (absent
  // values become NULL); otherwise the record is inserted.
  virtual void upsert(const RegisteredDictionaryRecord& record) = 0;
  // Inserts every record in order, all or none.
  virtual void insertAll(const std::vector<RegisteredDictionaryRecord>& records) = 0;
  virtual void setEnabled(bool flag, const std::string& id) = 0;
  virtual void setSortOrders(const std::vector<SortOrderUpdate>& orders) = 0;
  virtual void setIndexingEnabled(bool flag, const std::string& id) = 0;
  virtual void setFullTextEnabled(bool flag, const std::string& id) = 0;
  virtual void setFuzzyEnabled(bool flag, const std::string& id) = 0;
  virtual void setBodyEnabled(bool flag, const std::string& id) = 0;
  // Writes all four columns; an absent value writes NULL.
  virtual void updateMetadata(const std::string& id, const std::optional<std::string>& title,
                              std::optional<std::int64_t> fileSize, std::optional<StoredTime> fileMtime,
                              std::optional<std::int64_t> headwordCount) = 0;
  // Deletes the row and the dictionary's memberships in every group.
  virtual void remove(const std::string& id) = 0;
  // Deletes every registered row; groups and memberships stay.
  virtual void removeAll() = 0;
  // Groups by sort_order, each with its member ids in member order.
  virtual std::vector<DictionaryGroupListing> groups() = 0;
  virtual void upsertGroup(const DictionaryGroupRecord& group) = 0;
  // Deletes the group; its memberships go with it (cascade).
  virtual void deleteGroup(const std::string& id) = 0;
  // Replaces the group's members by `dictIDs` in that order (positions from 0); a repeated id,
  // or an unknown group with a non-empty list, fails and keeps the previous members.
  virtual void setGroupMembers(const std::string& groupID, const std::vector<std::string>& dictIDs) = 0;
  // Every change in one transaction, in the order of RegistryChanges' members: all or none (a
  // new group whose id exists, or members of an unknown group, fail the whole batch).
  virtual void applyChanges(const RegistryChanges& changes) = 0;
};

class LibraryStore final : public LibraryStoring {
 public:
  // `path` the database file (its folder must exist; its folder is locked); without it
  // "Registry.sqlite" in the product folder, created when missing. Throws ProductFolderInUse,
  // base::Error or sqlite::SQLiteError (a file holding the tables without the migration record
  // fails here).
  explicit LibraryStore(const std::optional<std::filesystem::path>& path = std::nullopt);
  static std::unique_ptr<LibraryStore> inMemory();

  std::vector<RegisteredDictionaryRecord> registered() override;
  bool isEmpty() override;
  void upsert(const RegisteredDictionaryRecord& record) override;
  void insertAll(const std::vector<RegisteredDictionaryRecord>& records) override;
  void setEnabled(bool flag, const std::string& id) override;
  void setSortOrders(const std::vector<SortOrderUpdate>& orders) override;
  void setIndexingEnabled(bool flag, const std::string& id) override;
  void setFullTextEnabled(bool flag, const std::string& id) override;
  void setFuzzyEnabled(bool flag, const std::string& id) override;
  void setBodyEnabled(bool flag, const std::string& id) override;
  void updateMetadata(const std::string& id, const std::optional<std::string>& title,
                      std::optional<std::int64_t> fileSize, std::optional<StoredTime> fileMtime,
                      std::optional<std::int64_t> headwordCount) override;
  void remove(const std::string& id) override;
  void removeAll() override;
  std::vector<DictionaryGroupListing> groups() override;
  void upsertGroup(const DictionaryGroupRecord& group) override;
  void deleteGroup(const std::string& id) override;
  void setGroupMembers(const std::string& groupID, const std::vector<std::string>& dictIDs) override;
  void applyChanges(const RegistryChanges& changes) override;

  // Not part of LibraryStoring: one UPDATE per pair, in one transaction.
  void setGroupSortOrders(const std::vector<SortOrderUpdate>& orders);

  // The serialised connection.
  sqlite::Database& dbQueue() noexcept { return *store_.database; }

  // The migrations of this database, in order.
  static const std::vector<sqlite::Migration>& migrations();

 private:
  struct InMemoryTag {};
  explicit LibraryStore(InMemoryTag);
  void setFlag(const char* sql, bool flag, const std::string& id);
  OpenedStore store_;
};

}  // namespace tarnwick::library
