/*
 * Keeps the registry of dictionaries and groups in SQLite tables, turning records into rows and
 * back. A store opened from a file and one opened in memory are given the same migration list, so
 * both rest on the tables of applyV1. Reads and writes then go through dbQueue(), each preparing
 * its statements inside the call. Parameters are bound counting from 1, while columns are read
 * counting from 0 through helpers that reject unusable values. Updates and deletes by id ignore
 * ASCII letter case, but the tables' keys compare exactly.
 */
#include "library/library_store.h"

#include <map>
#include <set>
#include <utility>

#include "base/error.h"

namespace tarnwick::library {
namespace {

using sqlite::Connection;
using sqlite::Statement;

// Runs as the v1_initial step of migrations(). The SELECT, INSERT and UPDATE texts below name
// these columns, so schema and statements have to change together.
void applyV1(Connection& c) {
  c.execute(
      "CREATE TABLE \"registered_dictionary\" (\"id\" TEXT PRIMARY KEY, \"main_path\" TEXT NOT NULL, "
      "\"format\" TEXT NOT NULL, \"title\" TEXT, \"enabled\" BOOLEAN NOT NULL DEFAULT 1, "
      "\"indexing_enabled\" BOOLEAN NOT NULL DEFAULT 0, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
      "\"file_size\" INTEGER, \"file_mtime\" DATETIME, \"headword_count\" INTEGER, "
      "\"fulltext_enabled\" BOOLEAN NOT NULL DEFAULT 0, \"fuzzy_enabled\" BOOLEAN NOT NULL DEFAULT 0, "
      "\"body_enabled\" BOOLEAN NOT NULL DEFAULT 1)");
  // Allows one row per main_path: an insert or update that gives a second dictionary the same path
  // violates this index. Paths are compared exactly, including letter case.
  c.execute(
      "CREATE UNIQUE INDEX \"registered_dictionary_main_path_idx\" ON \"registered_dictionary\"(\"main_path\")");
  c.execute(
      "CREATE TABLE \"dictionary_group\" (\"id\" TEXT PRIMARY KEY, \"name\" TEXT NOT NULL, "
      "\"sort_order\" INTEGER NOT NULL DEFAULT 0)");
  // A group's rows cascade away with the group, but dict_id has no foreign key, so remove() has to
  // delete a dictionary's memberships itself. The primary key lets a dictionary stand only once in
  // a group, though it may belong to several groups.
  c.execute(
      "CREATE TABLE \"group_member\" (\"group_id\" TEXT NOT NULL REFERENCES \"dictionary_group\"(\"id\") "
      "ON DELETE CASCADE, \"dict_id\" TEXT NOT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
      "PRIMARY KEY (\"group_id\", \"dict_id\"))");
  c.execute("CREATE INDEX \"group_member_group_idx\" ON \"group_member\"(\"group_id\")");
}

[[noreturn]] void badRow(const char* column) {
  throw base::Error(base::ErrorCategory::malformed,
                    std::string("registry row cannot be read: column ") + column + " holds no usable value");
}

// SQLite lets a TEXT PRIMARY KEY hold NULL unless NOT NULL is declared, so even the id columns
// need this check.
std::string requiredText(const Statement& s, int column, const char* name) {
  if (s.isNull(column)) badRow(name);
  return s.text(column);
}

// SQLite converts NULL to the integer 0, so without the check a missing value would pass for a
// switch that is off or for the first sort position.
std::int64_t requiredInt(const Statement& s, int column, const char* name) {
  if (s.isNull(column)) badRow(name);
  return s.int64(column);
}

std::optional<std::string> optionalText(const Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return s.text(column);
}

std::optional<std::int64_t> optionalInt(const Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return s.int64(column);
}

// NULL and unreadable text are kept apart: NULL means that no time is stored, while text that
// parseStoredTime() rejects makes the read throw.
std::optional<StoredTime> optionalTime(const Statement& s, int column, const char* name) {
  if (s.isNull(column)) return std::nullopt;
  auto time = parseStoredTime(s.textView(column));
  if (!time) badRow(name);
  return time;
}

// NULL is bound explicitly because SQLite keeps bindings across a reset. In insertAll(), a record
// without a title would otherwise get the title of the record before it.
void bindOptional(Statement& s, int index, const std::optional<std::string>& value) {
  if (value) s.bindText(index, *value); else s.bindNull(index);
}

void bindOptional(Statement& s, int index, std::optional<std::int64_t> value) {
  if (value) s.bind(index, *value); else s.bindNull(index);
}

void bindOptional(Statement& s, int index, std::optional<StoredTime> value) {
  if (value) s.bindText(index, formatStoredTime(*value)); else s.bindNull(index);
}

void bindBool(Statement& s, int index, bool value) { s.bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }

// readRecord() relies on this column order, from id at 0 to body_enabled at 12. Rows with equal
// sort_order come in no promised order.
constexpr const char* kSelectRegistered =
    "SELECT id, main_path, format, title, enabled, indexing_enabled, sort_order, file_size, file_mtime, "
    "headword_count, fulltext_enabled, fuzzy_enabled, body_enabled FROM registered_dictionary "
    "ORDER BY sort_order";

constexpr const char* kInsertRegistered =
    "INSERT INTO registered_dictionary (id, main_path, format, title, enabled, indexing_enabled, sort_order, "
    "file_size, file_mtime, headword_count, fulltext_enabled, fuzzy_enabled, body_enabled) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The parameter numbers match kInsertRegistered, so bindRecord() serves both statements although
// ?1 stands last here. The id is not among the columns set: a row found under another letter case
// keeps its stored spelling.
constexpr const char* kUpdateRegistered =
    "UPDATE registered_dictionary SET main_path = ?2, format = ?3, title = ?4, enabled = ?5, "
    "indexing_enabled = ?6, sort_order = ?7, file_size = ?8, file_mtime = ?9, headword_count = ?10, "
    "fulltext_enabled = ?11, fuzzy_enabled = ?12, body_enabled = ?13 WHERE id = ?1 COLLATE NOCASE";

// Index n here is column n - 1 in readRecord(): the title is bound at 4 and read at 3. A new
// column has to be added to both functions and to all three statement texts.
void bindRecord(Statement& s, const RegisteredDictionaryRecord& r) {
  s.bindText(1, r.id);
  s.bindText(2, r.mainPath);
  s.bindText(3, r.format);
  bindOptional(s, 4, r.title);
  bindBool(s, 5, r.enabled);
  bindBool(s, 6, r.indexingEnabled);
  s.bind(7, r.sortOrder);
  bindOptional(s, 8, r.fileSize);
  bindOptional(s, 9, r.fileMtime);
  bindOptional(s, 10, r.headwordCount);
  bindBool(s, 11, r.fulltextEnabled);
  bindBool(s, 12, r.fuzzyEnabled);
  bindBool(s, 13, r.bodyEnabled);
}

// One unusable row throws, so registered() then gives no list at all instead of a partial one. Any
// nonzero number reads as a switch that is on.
RegisteredDictionaryRecord readRecord(const Statement& s) {
  RegisteredDictionaryRecord r;
  r.id = requiredText(s, 0, "id");
  r.mainPath = requiredText(s, 1, "main_path");
  r.format = requiredText(s, 2, "format");
  r.title = optionalText(s, 3);
  r.enabled = requiredInt(s, 4, "enabled") != 0;
  r.indexingEnabled = requiredInt(s, 5, "indexing_enabled") != 0;
  r.sortOrder = requiredInt(s, 6, "sort_order");
  r.fileSize = optionalInt(s, 7);
  r.fileMtime = optionalTime(s, 8, "file_mtime");
  r.headwordCount = optionalInt(s, 9);
  r.fulltextEnabled = requiredInt(s, 10, "fulltext_enabled") != 0;
  r.fuzzyEnabled = requiredInt(s, 11, "fuzzy_enabled") != 0;
  r.bodyEnabled = requiredInt(s, 12, "body_enabled") != 0;
  return r;
}

constexpr const char* kSetEnabled = "UPDATE registered_dictionary SET enabled = ? WHERE id = ? COLLATE NOCASE";
constexpr const char* kSetSortOrder = "UPDATE registered_dictionary SET sort_order = ? WHERE id = ? COLLATE NOCASE";
constexpr const char* kInsertGroup = "INSERT INTO dictionary_group (id, name, sort_order) VALUES (?1, ?2, ?3)";

// Replaces group member lists through two statements prepared once.
class MemberWriter {
 public:
  // The statements belong to the connection, so a writer is made inside a write and used only
  // there.
  explicit MemberWriter(Connection& c)
      : clear_(c.prepare("DELETE FROM group_member WHERE group_id = ? COLLATE NOCASE")),
        insert_(c.prepare("INSERT INTO group_member (group_id, dict_id, sort_order) VALUES (?, ?, ?)")) {}
  // `fresh`: the group was made in this transaction and has no members to delete.
  void replace(const std::string& groupID, const std::vector<std::string>& dictIDs, bool fresh = false) {
    if (!fresh) {
      clear_.bindText(1, groupID);
      clear_.run();
      clear_.reset();
    }
    std::int64_t position = 0;
    for (const std::string& dictID : dictIDs) {
      // Positions follow the list from 0, so members A, B are stored as A at 0 and B at 1. An id
      // repeated in the list would violate the primary key of group_member.
      insert_.bindText(1, groupID).bindText(2, dictID).bind(3, position++);
      insert_.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next round depends on this.
      insert_.reset();
    }
  }

 private:
  Statement clear_;
  Statement insert_;
};

// The sql must take the sort order as its first parameter and the id as its second. Only the
// listed ids change: an id without a row is passed over, and unlisted rows keep their numbers, so
// a partial list can leave ties.
void applySortOrders(Connection& c, const char* sql, const std::vector<SortOrderUpdate>& orders) {
  Statement update = c.prepare(sql);
  for (const SortOrderUpdate& order : orders) {
    update.bind(1, order.sortOrder);
    update.bindText(2, order.id);
    update.run();
    update.reset();
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<sqlite::Migration>& LibraryStore::migrations() {
  static const std::vector<sqlite::Migration> list = {{"v1_initial", applyV1}};
  return list;
}

LibraryStore::LibraryStore(const std::optional<std::filesystem::path>& path)
    : store_(openStoreFile(path, kRegistryFileName, migrations())) {}

LibraryStore::LibraryStore(InMemoryTag) : store_(openStoreInMemory(migrations())) {}

std::unique_ptr<LibraryStore> LibraryStore::inMemory() {
  return std::unique_ptr<LibraryStore>(new LibraryStore(InMemoryTag{}));
}

std::vector<RegisteredDictionaryRecord> LibraryStore::registered() {
  return dbQueue().read([](Connection& c) {
    std::vector<RegisteredDictionaryRecord> records;
    Statement select = c.prepare(kSelectRegistered);
    while (select.step()) records.push_back(readRecord(select));
    return records;
  });
}

bool LibraryStore::isEmpty() {
  return dbQueue().read([](Connection& c) {
    Statement count = c.prepare("SELECT COUNT(*) FROM registered_dictionary");
    return count.step() && count.int64(0) == 0;
  });
}

// Tries an update and inserts only when no row matched. A conflict clause on the insert would go
// by the primary key, which compares exactly and would not recognise an id that differs only in
// letter case.
void LibraryStore::upsert(const RegisteredDictionaryRecord& record) {
  dbQueue().write([&](Connection& c) {
    Statement update = c.prepare(kUpdateRegistered);
    bindRecord(update, record);
    update.run();
    // SQLite counts the rows an UPDATE matched even when the new values equal the old ones, so
    // saving an unchanged record also ends here.
    if (c.changes() > 0) return;
    Statement insert = c.prepare(kInsertRegistered);
    bindRecord(insert, record);
    insert.run();
  });
}

// Plain inserts with no update step: an id or main_path that is already stored, or repeated within
// the records, violates a unique key.
void LibraryStore::insertAll(const std::vector<RegisteredDictionaryRecord>& records) {
  dbQueue().write([&](Connection& c) {
    Statement insert = c.prepare(kInsertRegistered);
    for (const RegisteredDictionaryRecord& record : records) {
      bindRecord(insert, record);
      insert.run();
      insert.reset();
    }
  });
}

// The sql must take the flag first and the id second. An id without a row changes nothing and is
// not reported.
void LibraryStore::setFlag(const char* sql, bool flag, const std::string& id) {
  dbQueue().write([&](Connection& c) {
    Statement update = c.prepare(sql);
    bindBool(update, 1, flag);
    update.bindText(2, id);
    update.run();
  });
}

void LibraryStore::setEnabled(bool flag, const std::string& id) {
  setFlag(kSetEnabled, flag, id);
}

void LibraryStore::setIndexingEnabled(bool flag, const std::string& id) {
  setFlag("UPDATE registered_dictionary SET indexing_enabled = ? WHERE id = ? COLLATE NOCASE", flag, id);
}

void LibraryStore::setFullTextEnabled(bool flag, const std::string& id) {
  setFlag("UPDATE registered_dictionary SET fulltext_enabled = ? WHERE id = ? COLLATE NOCASE", flag, id);
}

void LibraryStore::setFuzzyEnabled(bool flag, const std::string& id) {
  setFlag("UPDATE registered_dictionary SET fuzzy_enabled = ? WHERE id = ? COLLATE NOCASE", flag, id);
}

void LibraryStore::setBodyEnabled(bool flag, const std::string& id) {
  setFlag("UPDATE registered_dictionary SET body_enabled = ? WHERE id = ? COLLATE NOCASE", flag, id);
}

void LibraryStore::setSortOrders(const std::vector<SortOrderUpdate>& orders) {
  dbQueue().write([&](Connection& c) {
    applySortOrders(c, kSetSortOrder, orders);
  });
}

void LibraryStore::setGroupSortOrders(const std::vector<SortOrderUpdate>& orders) {
  dbQueue().write(
      [&](Connection& c) { applySortOrders(c, "UPDATE dictionary_group SET sort_order = ? WHERE id = ? COLLATE NOCASE", orders); });
}

void LibraryStore::updateMetadata(const std::string& id, const std::optional<std::string>& title,
                                  std::optional<std::int64_t> fileSize, std::optional<StoredTime> fileMtime,
                                  std::optional<std::int64_t> headwordCount) {
  dbQueue().write([&](Connection& c) {
    Statement update = c.prepare(
        "UPDATE registered_dictionary\n"
        "SET title = ?, file_size = ?, file_mtime = ?, headword_count = ?\n"
        "WHERE id = ? COLLATE NOCASE");
    // An absent value overwrites its column with NULL instead of leaving it alone, so callers pass
    // all four values, unchanged ones included.
    bindOptional(update, 1, title);
    bindOptional(update, 2, fileSize);
    bindOptional(update, 3, fileMtime);
    bindOptional(update, 4, headwordCount);
    update.bindText(5, id);
    update.run();
  });
}

void LibraryStore::remove(const std::string& id) {
  dbQueue().write([&](Connection& c) {
    Statement remove = c.prepare("DELETE FROM registered_dictionary WHERE id = ? COLLATE NOCASE");
    remove.bindText(1, id);
    remove.run();
    // Done in the same write, so the dictionary and its memberships go together.
    Statement leave = c.prepare("DELETE FROM group_member WHERE dict_id = ? COLLATE NOCASE");
    leave.bindText(1, id);
    leave.run();
  });
}

void LibraryStore::removeAll() {
  dbQueue().write([](Connection& c) { c.execute("DELETE FROM registered_dictionary"); });
}

std::vector<DictionaryGroupListing> LibraryStore::groups() {
  return dbQueue().read([](Connection& c) {
    std::vector<DictionaryGroupListing> listing;
    std::map<std::string, std::size_t> position;
    Statement groups = c.prepare("SELECT id, name, sort_order FROM dictionary_group ORDER BY sort_order");
    while (groups.step()) {
      DictionaryGroupRecord group{requiredText(groups, 0, "id"), requiredText(groups, 1, "name"),
                                  requiredInt(groups, 2, "sort_order")};
      // Before the push, listing.size() is the index this group is about to get. The id is copied
      // into the map here because the next line moves the group away.
      position.emplace(group.id, listing.size());
      listing.push_back({std::move(group), {}});
    }
    Statement members =
        c.prepare("SELECT group_id, dict_id, sort_order FROM group_member ORDER BY group_id, sort_order");
    while (members.step()) {
      const std::string groupID = requiredText(members, 0, "group_id");
      std::string dictID = requiredText(members, 1, "dict_id");
      // The value is dropped: the call only rejects NULL, since the query has already put the rows
      // in order.
      requiredInt(members, 2, "sort_order");
      // This look-up is exact, so a member row counts only if its group_id is spelled like the
      // group's id; others are left out. Rows arrive by sort_order within each group, so appending
      // keeps the member order. A group without members stays listed with an empty list.
      if (auto it = position.find(groupID); it != position.end()) {
        listing[it->second].memberIDs.push_back(std::move(dictID));
      }
    }
    return listing;
  });
}

// Updating in place keeps the group's row and so its members. Replacing the row would delete it
// first and set off the cascade on group_member.
void LibraryStore::upsertGroup(const DictionaryGroupRecord& group) {
  dbQueue().write([&](Connection& c) {
    Statement update =
        c.prepare("UPDATE dictionary_group SET name = ?2, sort_order = ?3 WHERE id = ?1 COLLATE NOCASE");
    update.bindText(1, group.id).bindText(2, group.name).bind(3, group.sortOrder);
    update.run();
    if (c.changes() > 0) return;
    Statement insert = c.prepare(kInsertGroup);
    insert.bindText(1, group.id).bindText(2, group.name).bind(3, group.sortOrder);
    insert.run();
  });
}

// Member rows have no delete of their own here; they are left to the ON DELETE CASCADE of
// group_member.
void LibraryStore::deleteGroup(const std::string& id) {
  dbQueue().write([&](Connection& c) {
    Statement remove = c.prepare("DELETE FROM dictionary_group WHERE id = ? COLLATE NOCASE");
    remove.bindText(1, id);
    remove.run();
  });
}

// An empty list clears the members and keeps the group. The new rows store groupID as given, so it
// has to be spelled like the stored id for groups() to find them.
void LibraryStore::setGroupMembers(const std::string& groupID, const std::vector<std::string>& dictIDs) {
  dbQueue().write([&](Connection& c) { MemberWriter(c).replace(groupID, dictIDs); });
}

// Everything runs inside one write; calling the single setters in turn would split the change into
// several.
void LibraryStore::applyChanges(const RegistryChanges& changes) {
  dbQueue().write([&](Connection& c) {
    Statement enable = c.prepare(kSetEnabled);
    // Runs in list order, so an id listed first as off and then as on ends up on.
    for (const EnabledUpdate& update : changes.enabled) {
      bindBool(enable, 1, update.enabled);
      enable.bindText(2, update.id);
      enable.run();
      enable.reset();
    }
    applySortOrders(c, kSetSortOrder, changes.sortOrders);
    Statement insert = c.prepare(kInsertGroup);
    std::set<std::string> fresh;
    // New groups go in before any member list because group_member.group_id refers to their rows.
    // There is no update step, so each id has to be new.
    for (const DictionaryGroupRecord& group : changes.newGroups) {
      insert.bindText(1, group.id).bindText(2, group.name).bind(3, group.sortOrder);
      insert.run();
      insert.reset();
      // An id found here lets replace() skip its delete. A new group therefore takes a single
      // member list, since a second one would not clear the first.
      fresh.insert(group.id);
    }
    MemberWriter members(c);
    for (const GroupMembersUpdate& update : changes.groupMembers) {
      members.replace(update.groupID, update.dictIDs, fresh.contains(update.groupID));
    }
  });
}

}  // namespace tarnwick::library
