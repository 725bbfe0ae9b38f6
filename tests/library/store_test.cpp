// The registry and history stores: their exact schemas, the connection settings, every
// operation's edge cases, the stored time form, and the dictionary operation events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "files.h"
#include "library/dictionary_operation_event.h"
#include "library/history_store.h"
#include "library/library_store.h"
#include "indexes/sqlite_database.h"
#include "library/stored_time.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using namespace std::chrono_literals;

// Turns a literal into a StoredTime for the tests. A malformed literal is recorded as a failure
// but does not stop the test, which goes on with the epoch.
StoredTime at(std::string_view text) {
  auto time = parseStoredTime(text);
  EXPECT_TRUE(time.has_value()) << text;
  return time.value_or(StoredTime{});
}

// (type, name, table, sql or "<null>") of every schema object, in creation order.
using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;

// Rows of sqlite_master come back by rowid, so the result can be compared as an ordered list with
// the expected schemas. The strings are copied out inside the read, so they outlive the statement.
std::vector<SchemaRow> schemaOf(sqlite::Database& db) {
  return db.read([](sqlite::Connection& c) {
    std::vector<SchemaRow> rows;
    auto s = c.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    while (s.step()) rows.emplace_back(s.text(0), s.text(1), s.text(2), s.isNull(3) ? "<null>" : s.text(3));
    return rows;
  });
}

// The expected lists below copy this row and the next one during static initialisation. Within one
// source file that runs from top to bottom, so both must stay above the lists.
const SchemaRow kMigrationTable{"table", "tarnwick_migrations", "tarnwick_migrations",
                                "CREATE TABLE tarnwick_migrations (name TEXT PRIMARY KEY NOT NULL)"};
// SQLite builds this index by itself for a TEXT PRIMARY KEY and stores no SQL for it. That is why
// the expected text is the "<null>" marker that schemaOf substitutes.
const SchemaRow kMigrationIndex{"index", "sqlite_autoindex_tarnwick_migrations_1", "tarnwick_migrations", "<null>"};

// The comparison is character for character, so the quoting, the spacing and the order of columns
// and statements all count. An equivalent but differently written CREATE statement would fail.
const std::vector<SchemaRow> kRegistrySchema = {
    kMigrationTable,
    kMigrationIndex,
    {"table", "registered_dictionary", "registered_dictionary",
     "CREATE TABLE \"registered_dictionary\" (\"id\" TEXT PRIMARY KEY, \"main_path\" TEXT NOT NULL, "
     "\"format\" TEXT NOT NULL, \"title\" TEXT, \"enabled\" BOOLEAN NOT NULL DEFAULT 1, "
     "\"indexing_enabled\" BOOLEAN NOT NULL DEFAULT 0, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
     "\"file_size\" INTEGER, \"file_mtime\" DATETIME, \"headword_count\" INTEGER, "
     "\"fulltext_enabled\" BOOLEAN NOT NULL DEFAULT 0, \"fuzzy_enabled\" BOOLEAN NOT NULL DEFAULT 0, "
     "\"body_enabled\" BOOLEAN NOT NULL DEFAULT 1)"},
    {"index", "sqlite_autoindex_registered_dictionary_1", "registered_dictionary", "<null>"},
    {"index", "registered_dictionary_main_path_idx", "registered_dictionary",
     "CREATE UNIQUE INDEX \"registered_dictionary_main_path_idx\" ON \"registered_dictionary\"(\"main_path\")"},
    {"table", "dictionary_group", "dictionary_group",
     "CREATE TABLE \"dictionary_group\" (\"id\" TEXT PRIMARY KEY, \"name\" TEXT NOT NULL, "
     "\"sort_order\" INTEGER NOT NULL DEFAULT 0)"},
    {"index", "sqlite_autoindex_dictionary_group_1", "dictionary_group", "<null>"},
    {"table", "group_member", "group_member",
     "CREATE TABLE \"group_member\" (\"group_id\" TEXT NOT NULL REFERENCES \"dictionary_group\"(\"id\") "
     "ON DELETE CASCADE, \"dict_id\" TEXT NOT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
     "PRIMARY KEY (\"group_id\", \"dict_id\"))"},
    {"index", "sqlite_autoindex_group_member_1", "group_member", "<null>"},
    {"index", "group_member_group_idx", "group_member",
     "CREATE INDEX \"group_member_group_idx\" ON \"group_member\"(\"group_id\")"},
};

// lookup_history has an INTEGER PRIMARY KEY, which is the rowid itself, so it gets no automatic
// index, while the TEXT key of lookup_state does. SQLite adds sqlite_sequence when the first
// AUTOINCREMENT table is created, which places it directly after lookup_history.
const std::vector<SchemaRow> kHistorySchema = {
    kMigrationTable,
    kMigrationIndex,
    {"table", "lookup_history", "lookup_history",
     "CREATE TABLE \"lookup_history\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"query\" TEXT NOT NULL, "
     "\"created_at\" DATETIME NOT NULL)"},
    {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"index", "lookup_history_created_at_idx", "lookup_history",
     "CREATE INDEX \"lookup_history_created_at_idx\" ON \"lookup_history\"(\"created_at\")"},
    {"table", "lookup_state", "lookup_state",
     "CREATE TABLE \"lookup_state\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT NOT NULL)"},
    {"index", "sqlite_autoindex_lookup_state_1", "lookup_state", "<null>"},
};

// Sets just the fields a row needs and leaves the switches and the optional metadata at the
// record's own defaults. Tests that check order pass distinct order values, because rows are
// expected back by sort order.
RegisteredDictionaryRecord dictionary(std::string id, std::string path, std::int64_t order = 0) {
  RegisteredDictionaryRecord r;
  r.id = std::move(id);
  r.mainPath = std::move(path);
  r.format = "dsl";
  r.sortOrder = order;
  return r;
}

// Keeps the order of the records, so matching the result with ElementsAre checks the sort order as
// well as the content.
std::vector<std::string> ids(const std::vector<RegisteredDictionaryRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

// --- stored times ---

TEST(StoredTime, FormatsAndParsesToTheMillisecondInUtc) {
  const StoredTime epoch{};
  EXPECT_EQ(formatStoredTime(epoch), "1970-01-01 00:00:00.000");
  // 1,700,000,000 seconds give 22:13:20 on 2023-11-14. Of the remaining 123,456,789 ns only 123 ms
  // are kept, and 456,789 ns are dropped.
  const StoredTime fine = epoch + 1'700'000'000'123'456'789ns;
  EXPECT_EQ(formatStoredTime(fine), "2023-11-14 22:13:20.123");
  EXPECT_EQ(parseStoredTime("2023-11-14 22:13:20.123"), truncateToMilliseconds(fine));
  EXPECT_NE(parseStoredTime(formatStoredTime(fine)), fine);  // sub-millisecond parts are gone
  // Before 1970 the time is floored, not rounded toward zero.
  const StoredTime before = epoch - 1500us;
  // 1500 µs before the epoch is -1.5 ms. Flooring gives -2 ms and so .998, where rounding toward
  // zero would give -1 ms and .999.
  EXPECT_EQ(formatStoredTime(before), "1969-12-31 23:59:59.998");
  EXPECT_EQ(parseStoredTime(formatStoredTime(before)), truncateToMilliseconds(before));
  // The fraction may be left out altogether, and 29 February is accepted because 2024 is a leap
  // year.
  EXPECT_EQ(parseStoredTime("2024-02-29 23:59:59"), epoch + 1709251199s);
}

TEST(StoredTime, RefusesEverythingElse) {
  // These cover days and months the calendar does not have, hours and minutes out of range, a "T"
  // or comma as separator, a fraction of two or four digits, a leading space, a one-digit month
  // and a letter among the digits. A fraction, when present, must have exactly three digits.
  for (const char* text : {"", "2024-02-30 00:00:00.000", "2023-02-29 00:00:00.000", "2024-13-01 00:00:00.000",
                           "2024-01-01 24:00:00.000", "2024-01-01 00:60:00.000", "2024-01-01T00:00:00.000",
                           "2024-01-01 00:00:00.12", "2024-01-01 00:00:00.1234", "2024-01-01 00:00:00,123",
                           " 2024-01-01 00:00:00.123", "2024-1-01 00:00:00.123", "2024-01-01 00:00:0a.123"}) {
    EXPECT_FALSE(parseStoredTime(text).has_value()) << text;
  }
}

// --- dictionary operation events ---

TEST(DictionaryOperationEvent, StageWordsAreExact) {
  using Stage = DictionaryOperationEvent::Stage;
  // Each of the four stages must survive the trip to its word and back, so the two conversions
  // cannot drift apart.
  for (const Stage stage : {Stage::started, Stage::completed, Stage::cancelled, Stage::failed}) {
    EXPECT_EQ(operationStageFromRawValue(rawValue(stage)), stage);
  }
  EXPECT_EQ(rawValue(Stage::cancelled), "cancelled");
  // The match is on the whole word and sensitive to case, so another spelling or a trailing space
  // yields no stage.
  for (const char* text : {"Cancelled", "canceled", "", "started "}) {
    EXPECT_FALSE(operationStageFromRawValue(text).has_value()) << text;
  }
  // The hash of a stage is the hash of its word, so changing a word changes the hash too.
  EXPECT_EQ(std::hash<Stage>()(Stage::failed), std::hash<std::string_view>()("failed"));
}

TEST(DictionaryOperationEvent, EqualityComparesCaseAndPayload) {
  using E = DictionaryOperationEvent;
  using Stage = E::Stage;
  // Both events carry the same stage, so what sets them apart here is loading against indexing.
  EXPECT_NE(E::loading(Stage::completed), E::indexing(IndexType::body, Stage::completed));
  EXPECT_NE(E::indexing(IndexType::body, Stage::started), E::indexing(IndexType::fuzzy, Stage::started));
  EXPECT_EQ(E::indexing(IndexType::fullText, Stage::failed), E::indexing(IndexType::fullText, Stage::failed));
  EXPECT_EQ(E::loading(Stage::started), E::loading(Stage::started));
  EXPECT_NE(E::loading(Stage::started), E::loading(Stage::failed));
  // A loading event concerns no index, so a caller has to check the optional before using the
  // type.
  EXPECT_FALSE(E::loading(Stage::started).indexType().has_value());
  EXPECT_EQ(E::indexing(IndexType::fuzzy, Stage::started).indexType(), IndexType::fuzzy);
}

// --- opening, schema, settings ---

TEST(StoreOpening, SchemasAreExactlyVersionOneAndReopeningRunsNoMigration) {
  TempDir dir;
  {
    // The inner scope closes both stores, so the second pair below really opens existing files
    // instead of sharing them with live connections.
    LibraryStore registry(dir / "Registry.sqlite");
    HistoryStore history(dir / "Library.sqlite");
    EXPECT_EQ(schemaOf(registry.dbQueue()), kRegistrySchema);
    EXPECT_EQ(schemaOf(history.dbQueue()), kHistorySchema);
    registry.upsert(dictionary("A", "/d/a.dsl"));
    history.append("kept", at("2024-05-01 10:00:00.250"));
  }
  LibraryStore registry(dir / "Registry.sqlite");
  HistoryStore history(dir / "Library.sqlite");
  EXPECT_EQ(schemaOf(registry.dbQueue()), kRegistrySchema);
  EXPECT_EQ(schemaOf(history.dbQueue()), kHistorySchema);
  // One entry after two openings shows that the migration was recorded the first time and not run
  // again. The rows checked next show that the tables were not rebuilt either.
  EXPECT_THAT(registry.dbQueue().appliedMigrations(), ElementsAre("v1_initial"));
  EXPECT_THAT(history.dbQueue().appliedMigrations(), ElementsAre("v1_initial"));
  EXPECT_THAT(ids(registry.registered()), ElementsAre("A"));
  EXPECT_EQ(history.count(), 1);
  // In memory: the same schema.
  EXPECT_EQ(schemaOf(LibraryStore::inMemory()->dbQueue()), kRegistrySchema);
  // schemaOf returns its own strings, so the result does not depend on the temporary store that it
  // was read from.
  EXPECT_EQ(schemaOf(HistoryStore::inMemory()->dbQueue()), kHistorySchema);
}

// Without a path both stores live in the product folder under $XDG_DATA_HOME, created when
// missing, and share its lock.
TEST(StoreOpening, WithoutAPathTheProductFolderIsUsed) {
  TempDir dir;
  const char* previous = std::getenv("XDG_DATA_HOME");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  // After this point the pointer serves only to tell whether the variable was set.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  {
    // Both stores must be constructed while the variable points into the temporary folder,
    // otherwise the test would write to the user's real data.
    LibraryStore registry;
    HistoryStore history;
    registry.upsert(dictionary("A", "/a.dsl"));
    history.append("here", at("2024-01-01 00:00:00.000"));
  }
  // The environment belongs to the whole process, so later tests would see the change. A variable
  // that was unset is removed again, since an empty value is not the same as none.
  if (previous != nullptr) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  const auto folder = dir / "data" / "Pewterbook";
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Registry.sqlite"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Library.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(folder / "tarnwick.lock"));
  // Opening the file by its explicit path finds the row written through the default path, so both
  // routes lead to the same database.
  EXPECT_EQ(HistoryStore(folder / "Library.sqlite").count(), 1);
}

TEST(StoreOpening, AForeignFileWithTheTablesButNoMigrationRecordFails) {
  TempDir dir;
  {
    sqlite::Database foreign(dir / "Registry.sqlite", sqlite::Configuration::defaults(),
                             sqlite::OpenMode::readWriteCreate);
    // The table has the right name but one column, and no migration is recorded. The store
    // therefore runs its first migration, whose CREATE TABLE collides with this table.
    foreign.write([](sqlite::Connection& c) { c.execute("CREATE TABLE registered_dictionary (id TEXT)"); });
    sqlite::Database foreignHistory(dir / "Library.sqlite", sqlite::Configuration::defaults(),
                                    sqlite::OpenMode::readWriteCreate);
    foreignHistory.write([](sqlite::Connection& c) { c.execute("CREATE TABLE lookup_history (id INTEGER)"); });
  }
  EXPECT_THROW(LibraryStore(dir / "Registry.sqlite"), sqlite::SQLiteError);
  EXPECT_THROW(HistoryStore(dir / "Library.sqlite"), sqlite::SQLiteError);
  // The failed migration left the foreign file as it was: still no record.
  sqlite::Database check(dir / "Registry.sqlite", sqlite::Configuration::defaults(), sqlite::OpenMode::readOnly);
  // The check opens the file read only, so it cannot create the migration table itself and hide
  // what the failed opening left behind.
  EXPECT_THAT(check.appliedMigrations(), IsEmpty());
}

TEST(StoreOpening, AFileThatIsNoDatabaseOrAMissingFolderFails) {
  TempDir dir;
  {
    std::FILE* f = std::fopen((dir / "Library.sqlite").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text does not start with the header of an SQLite file, so SQLite rejects the content
    // even though the file itself can be opened.
    std::fputs("this is not a database file, it is plain text of some length .......", f);
    std::fclose(f);
  }
  EXPECT_THROW(HistoryStore(dir / "Library.sqlite"), sqlite::SQLiteError);
  // The folder of an explicit path is not created, unlike the default product folder. The failure
  // is expected as the general base::Error, so callers should not count on an SQLiteError here.
  EXPECT_THROW(LibraryStore(dir / "missing" / "Registry.sqlite"), base::Error);
}

// A journal name beside a store that is a symbolic link (to a file elsewhere, or to nothing)
// made every start fail with "unable to open database file": the link goes, what it named is
// untouched, and the store opens and writes.
TEST(StoreOpening, AJournalThatIsASymbolicLinkIsRemovedAndTheStoreOpens) {
  // These are the names SQLite puts next to a database file for its write-ahead log, its shared
  // memory and its rollback journal.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (dangling ? " to nothing" : " to a file"));
      // A fresh folder for each of the six combinations keeps a link or database from one round
      // out of the next.
      TempDir dir;
      const std::filesystem::path elsewhere = dir / "elsewhere";
      // In the dangling case the target is never created, so the link points at a name that does
      // not exist.
      if (!dangling) std::ofstream(elsewhere) << "someone else's";
      for (const char* name : {"Library.sqlite", "Registry.sqlite"}) {
        std::filesystem::create_symlink(elsewhere, dir / (std::string(name) + suffix));
      }
      HistoryStore history(dir / "Library.sqlite");
      // Opening alone would not prove much, because a journal may first be needed when something
      // is written.
      EXPECT_NO_THROW(history.append("word", at("2024-01-01 00:00:00.000")));
      LibraryStore registry(dir / "Registry.sqlite");
      EXPECT_TRUE(registry.registered().empty());
      for (const char* name : {"Library.sqlite", "Registry.sqlite"}) {
        // symlink_status looks at the name itself and does not follow it. A missing file or a
        // regular journal made by SQLite passes, and a remaining link fails.
        EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / (std::string(name) + suffix))));
      }
      if (!dangling) {
        // Removing a link must not write through it, so the target still has to hold its first
        // content after both stores have been in use.
        std::ifstream in(elsewhere);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
      }
    }
  }
}

TEST(StoreOpening, ConnectionsHaveForeignKeysAndABusyTimeout) {
  TempDir dir;
  LibraryStore registry(dir / "Registry.sqlite");
  HistoryStore history(dir / "Library.sqlite");
  auto pragma = [](sqlite::Database& db, const char* sql) {
    return db.read([&](sqlite::Connection& c) {
      auto s = c.prepare(sql);
      s.step();
      return s.int64(0);
    });
  };
  auto memory = HistoryStore::inMemory();
  for (sqlite::Database* db : {&registry.dbQueue(), &history.dbQueue(), &memory->dbQueue()}) {
    // SQLite has this setting per connection and leaves it off unless built otherwise. Without it,
    // deleting a group would not cascade to its members, and members of an unknown group would be
    // accepted.
    EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
    // The value is in milliseconds. The next test holds a lock for 300 ms, well within this limit.
    EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), 5000);
  }
}

// Another connection holds the write lock for a while; a store's write waits for it instead of
// failing at once with "database is locked".
TEST(StoreOpening, AWriteWaitsForABriefLockHeldElsewhere) {
  TempDir dir;
  HistoryStore history(dir / "Library.sqlite");
  LibraryStore registry(dir / "Registry.sqlite");
  for (const char* file : {"Library.sqlite", "Registry.sqlite"}) {
    sqlite::Database other(dir / file, sqlite::Configuration::defaults(), sqlite::OpenMode::readWrite);
    std::atomic<bool> held{false};
    std::thread holder([&] {
      other.write([&](sqlite::Connection& c) {
        // The table does not exist yet, so this statement really writes and takes the write lock.
        // The flag is set only afterwards, so the main thread cannot start its write before the
        // lock is held.
        c.execute("CREATE TABLE IF NOT EXISTS holder (v)");
        held = true;
        std::this_thread::sleep_for(300ms);
      });
    });
    while (!held) std::this_thread::yield();
    if (std::string(file) == "Library.sqlite") {
      // The exception is caught here because letting it leave the loop body would destroy a thread
      // that is still joinable, which ends the whole process.
      EXPECT_NO_THROW(history.append("waited", at("2024-01-01 00:00:00.000")));
    } else {
      EXPECT_NO_THROW(registry.upsert(dictionary("W", "/w.dsl")));
    }
    // The thread uses the connection and the flag by reference, and both end with this round of
    // the loop, so it must be joined first.
    holder.join();
  }
  EXPECT_EQ(history.count(), 1);
  EXPECT_EQ(registry.registered().size(), 1u);
}

// --- registry ---

TEST(LibraryStore, FreshStoreIsEmpty) {
  auto store = LibraryStore::inMemory();
  EXPECT_THAT(store->registered(), IsEmpty());
  EXPECT_THAT(store->groups(), IsEmpty());
  EXPECT_TRUE(store->isEmpty());
}

TEST(LibraryStore, UpsertInsertsThenRewritesEveryColumnAndClearsAbsentMetadata) {
  auto store = LibraryStore::inMemory();
  // Each switch and number set below differs from its column default in the schema, for example
  // enabled is false where the default is 1. A column forgotten in the INSERT would therefore show
  // up as a difference.
  RegisteredDictionaryRecord full = dictionary("ID-1", "/d/one.dsl", 3);
  full.format = "mdict";
  full.title = "One";
  full.enabled = false;
  full.indexingEnabled = true;
  full.fulltextEnabled = true;
  full.fuzzyEnabled = true;
  full.bodyEnabled = false;
  full.fileSize = 1234;
  // The time has whole milliseconds, so the record read back can be equal to the one written.
  full.fileMtime = at("2024-03-04 05:06:07.089");
  full.headwordCount = 99;
  store->upsert(full);
  EXPECT_THAT(store->registered(), ElementsAre(full));
  EXPECT_FALSE(store->isEmpty());

  // Same id, but another path and no metadata. The row must be matched by id and take on every
  // value of the new record.
  const RegisteredDictionaryRecord bare = dictionary("ID-1", "/d/moved.dsl", 0);
  store->upsert(bare);
  const auto rows = store->registered();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], bare);
  // Absent values overwrite the old ones with NULL. An upsert that kept the old value when none is
  // given would fail here.
  EXPECT_FALSE(rows[0].title || rows[0].fileSize || rows[0].fileMtime || rows[0].headwordCount);
}

TEST(LibraryStore, ADuplicatePathFailsAndChangesNothing) {
  auto store = LibraryStore::inMemory();
  store->insertAll({dictionary("A", "/a.dsl", 0), dictionary("B", "/b.dsl", 1)});
  // Upsert forgives a conflict on the id alone. A new row with a taken path, and an existing row
  // moved to a taken path, both break the unique index on main_path.
  EXPECT_THROW(store->upsert(dictionary("C", "/a.dsl")), sqlite::SQLiteError);
  EXPECT_THROW(store->upsert(dictionary("B", "/a.dsl")), sqlite::SQLiteError);
  // The duplicate in the middle of a batch: none of the batch is kept.
  EXPECT_THROW(store->insertAll({dictionary("D", "/d.dsl", 2), dictionary("E", "/b.dsl", 3), dictionary("F", "/f.dsl", 4)}),
               sqlite::SQLiteError);
  // An id already present fails the batch too.
  EXPECT_THROW(store->insertAll({dictionary("G", "/g.dsl", 2), dictionary("A", "/other.dsl", 3)}),
               sqlite::SQLiteError);
  // This one check covers all the failures above: B still has its old path, and D and G, which
  // came before the failing row of their batches, are gone.
  EXPECT_THAT(store->registered(), ElementsAre(dictionary("A", "/a.dsl", 0), dictionary("B", "/b.dsl", 1)));
}

TEST(LibraryStore, SwitchesOrdersAndMetadata) {
  auto store = LibraryStore::inMemory();
  RegisteredDictionaryRecord a = dictionary("A", "/a.dsl", 0);
  a.title = "Alpha";
  a.fileSize = 10;
  a.headwordCount = 5;
  store->insertAll({a, dictionary("B", "/b.dsl", 1), dictionary("C", "/c.dsl", 2)});
  // B is not named and keeps 1, so the orders become C 0, B 1 and A 2. The unknown id is skipped
  // without an error and does not stop the others.
  store->setSortOrders({{"A", 2}, {"C", 0}, {"missing", 7}});
  EXPECT_THAT(ids(store->registered()), ElementsAre("C", "B", "A"));

  store->setEnabled(false, "B");
  store->setIndexingEnabled(true, "B");
  store->setFullTextEnabled(true, "B");
  store->setFuzzyEnabled(true, "B");
  store->setBodyEnabled(false, "B");
  store->setEnabled(false, "nobody");
  // B has sort order 1, with C before it and A after it, so it is at index 1. The id is checked
  // next in case that changes.
  RegisteredDictionaryRecord b = store->registered()[1];
  EXPECT_EQ(b.id, "B");
  EXPECT_FALSE(b.enabled);
  EXPECT_TRUE(b.indexingEnabled && b.fulltextEnabled && b.fuzzyEnabled);
  EXPECT_FALSE(b.bodyEnabled);

  // Sub-millisecond parts do not survive, so the record read back differs from the one written.
  const StoredTime fine = at("2024-06-01 12:00:00.500") + 250us;
  // The 250 µs are cut off and .500 is stored. Code that compares a file's time with the stored
  // one has to truncate it first, or the two will differ.
  store->updateMetadata("A", "Alpha 2", 20, fine, 6);
  RegisteredDictionaryRecord stored = store->registered()[2];
  EXPECT_EQ(stored.fileMtime, truncateToMilliseconds(fine));
  EXPECT_NE(stored.fileMtime, fine);
  // As with upsert, a missing value clears the column and does not mean "leave unchanged".
  store->updateMetadata("A", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  stored = store->registered()[2];
  EXPECT_FALSE(stored.title || stored.fileSize || stored.fileMtime || stored.headwordCount);
  EXPECT_NO_THROW(store->updateMetadata("unknown", "x", 1, std::nullopt, 1));
  // Updating an unknown id changes no row and does not create one.
  EXPECT_EQ(store->registered().size(), 3u);
}

TEST(LibraryStore, WritesFindTheirRowWhateverTheLetterCaseOfItsIdentifier) {
  auto store = LibraryStore::inMemory();
  store->insertAll({dictionary("ab12-lower", "/a.dsl", 0), dictionary("CD34-UPPER", "/c.dsl", 1)});
  store->upsertGroup({"GROUP", "g", 0});
  store->setGroupMembers("GROUP", {"ab12-lower", "CD34-UPPER"});
  store->setEnabled(false, "AB12-LOWER");
  // Order 5 puts the row behind CD34-UPPER at 1, which is why the checks below look at the last
  // record. The id is still read back in the letter case it was inserted with.
  store->setSortOrders({{"AB12-LOWER", 5}});
  EXPECT_FALSE(store->registered().back().enabled);
  EXPECT_EQ(store->registered().back().id, "ab12-lower");
  // The path is the one this row already has. If the id in other letters counted as new, the
  // insert would break the unique path index.
  store->upsert(dictionary("AB12-LOWER", "/a.dsl", 7));
  ASSERT_EQ(store->registered().size(), 2u) << "the row is rewritten, not doubled";
  store->remove("AB12-LOWER");
  EXPECT_THAT(ids(store->registered()), ElementsAre("CD34-UPPER"));
  ASSERT_EQ(store->groups().size(), 1u);
  // The membership was stored in lower case and removed through the upper-case id, so the cleanup
  // of groups ignores letter case as well.
  EXPECT_THAT(store->groups()[0].memberIDs, ElementsAre("CD34-UPPER"));
  store->deleteGroup("group");
  EXPECT_TRUE(store->groups().empty());
}

// A damaged page fails the opening of either store, as a damage error, and the file is left as
// it was (the registry's damage then fails the start; the history is set aside by its service).
TEST(StoreOpening, ADamagedPageFailsTheOpeningAsDamage) {
  TempDir dir;
  {
    LibraryStore registry(dir / "Registry.sqlite");
    std::vector<RegisteredDictionaryRecord> many;
    // 200 rows with their index entries make the file large enough to have a page worth damaging
    // beyond the first.
    for (int i = 0; i < 200; ++i) {
      many.push_back(dictionary("ID-" + std::to_string(i), "/dicts/" + std::to_string(i) + ".dsl", i));
    }
    registry.insertAll(many);
  }
  const auto file = dir / "Registry.sqlite";
  // Precondition for the write below: it covers bytes 8192 to 12287, so the file must already
  // reach past 12288, or the write would extend it instead of damaging it.
  ASSERT_GT(std::filesystem::file_size(file), 3 * 4096u);
  {
    // Opening for both input and output keeps the existing content, whereas output alone would
    // empty the file. The first page with the database header stays intact, so the file still
    // looks like a database.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2 * 4096);
    const std::string garbage(4096, '\x5A');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // Taken after the damage is done, so the comparison at the end shows that the failed opening
  // changed no byte.
  const auto damaged = tarnwick::testing::readBytes(file);
  // A plain EXPECT_THROW would not do, because the error object itself has to be asked whether it
  // means damage.
  try {
    LibraryStore registry(file);
    ADD_FAILURE() << "a damaged registry opened";
  } catch (const sqlite::SQLiteError& error) {
    EXPECT_TRUE(error.isDamage()) << error.what();
  }
  EXPECT_EQ(tarnwick::testing::readBytes(file), damaged);
}

TEST(LibraryStore, GroupsKeepMemberOrderAndRollBackARepeatedMember) {
  auto store = LibraryStore::inMemory();
  // The groups are added out of order, so the listing must come from sort_order and not from the
  // order of insertion.
  store->upsertGroup({"G2", "Second", 1});
  store->upsertGroup({"G1", "First", 0});
  store->upsertGroup({"G3", "Empty", 2});
  // The members are deliberately not in alphabetical order: the position in the list is what has
  // to be kept.
  store->setGroupMembers("G1", {"c", "a", "b"});
  store->setGroupMembers("G2", {"a"});
  EXPECT_THAT(store->groups(),
              ElementsAre(DictionaryGroupListing{{"G1", "First", 0}, {"c", "a", "b"}},
                          DictionaryGroupListing{{"G2", "Second", 1}, {"a"}},
                          DictionaryGroupListing{{"G3", "Empty", 2}, {}}));

  // The second "a" breaks the primary key on group and dictionary. The call replaces the whole
  // member list, so the earlier members must come back on failure, which is checked a few lines
  // below.
  EXPECT_THROW(store->setGroupMembers("G1", {"a", "b", "a"}), sqlite::SQLiteError);
  // An unknown group with members breaks the foreign key; with none it is no error.
  EXPECT_THROW(store->setGroupMembers("nope", {"a"}), sqlite::SQLiteError);
  // With no members there is no row to insert, so the foreign key is never tested.
  EXPECT_NO_THROW(store->setGroupMembers("nope", {}));
  EXPECT_THAT(store->groups()[0].memberIDs, ElementsAre("c", "a", "b"));

  // The existing row has to be updated in place. A REPLACE would delete it first, and the cascade
  // would take its members along.
  store->upsertGroup({"G1", "Renamed", 5});
  store->setGroupSortOrders({{"G2", 9}});
  store->setGroupMembers("G2", {});
  // The orders are now G3 2, G1 5 and G2 9, which reverses the places of the first and last
  // groups. G2 keeps its row although its member list is empty.
  const auto listing = store->groups();
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0], (DictionaryGroupListing{{"G3", "Empty", 2}, {}}));
  EXPECT_EQ(listing[1], (DictionaryGroupListing{{"G1", "Renamed", 5}, {"c", "a", "b"}}));
  EXPECT_EQ(listing[2], (DictionaryGroupListing{{"G2", "Second", 9}, {}}));
}

// The file change counter of an SQLite file's header: one more for every committed write.
std::uint32_t changeCounter(const std::filesystem::path& file) {
  const auto bytes = tarnwick::testing::readBytes(file);
  EXPECT_GE(bytes.size(), 28u);
  std::uint32_t counter = 0;
  // The counter is stored with the highest byte first, so bytes 0, 0, 1, 2 give 258. The cast
  // keeps a byte above 127 from being widened as a negative number, and the size check guards a
  // short file, since the expectation above does not stop the test.
  for (std::size_t i = 24; i < 28 && i < bytes.size(); ++i) counter = (counter << 8) | static_cast<std::uint8_t>(bytes[i]);
  return counter;
}

TEST(LibraryStore, ABatchOfChangesIsOneTransactionAllOrNone) {
  TempDir dir;
  const auto file = dir / "Registry.sqlite";
  LibraryStore store(file);
  store.insertAll({dictionary("a", "/a", 0), dictionary("b", "/b", 1), dictionary("c", "/c", 2)});
  store.upsertGroup({"G1", "One", 0});
  store.setGroupMembers("G1", {"a"});

  RegistryChanges changes;
  changes.enabled = {{"b", false}};
  changes.sortOrders = {{"c", 0}, {"a", 1}, {"b", 2}};
  // Group N0 gets order 1 and N9999 gets 10,000, so G1 with order 0 stays first in the listing.
  for (int i = 0; i < 10'000; ++i) changes.newGroups.push_back({"N" + std::to_string(i), "New", i + 1});
  // N0 is created in the same batch, so the new groups must be inserted before the members, or the
  // foreign key would refuse them.
  changes.groupMembers = {{"G1", {"c", "b"}}, {"N0", {"a"}}};
  const auto before = changeCounter(file);
  store.applyChanges(changes);
  // The file's counter rises once per commit. Separate transactions for the groups alone would
  // have raised it by 10,000.
  EXPECT_EQ(changeCounter(file), before + 1) << "10,000 groups in one transaction";
  EXPECT_THAT(ids(store.registered()), ElementsAre("c", "a", "b"));
  // The new orders are c 0, a 1 and b 2, so index 2 is b, the one switched off.
  EXPECT_FALSE(store.registered()[2].enabled);
  const auto groups = store.groups();
  ASSERT_EQ(groups.size(), 10'001u);
  EXPECT_EQ(groups[0], (DictionaryGroupListing{{"G1", "One", 0}, {"c", "b"}}));
  EXPECT_EQ(groups[1], (DictionaryGroupListing{{"N0", "New", 1}, {"a"}}));

  // A statement failing part way (members of a group that does not exist, after a new row and a
  // switch) leaves everything as it was.
  const auto registered = store.registered();
  RegistryChanges failing;
  failing.enabled = {{"a", false}};
  failing.newGroups = {{"X", "X", 99}};
  // The members of X are accepted because X is new in this batch, and the entry after them fails.
  // By then several kinds of change have been made that need undoing.
  failing.groupMembers = {{"X", {"a"}}, {"missing", {"a"}}};
  EXPECT_THROW(store.applyChanges(failing), sqlite::SQLiteError);
  EXPECT_EQ(store.registered(), registered);
  EXPECT_EQ(store.groups(), groups);
}

TEST(LibraryStore, DeletingAGroupCascadesAndRemovingADictionaryLeavesItsGroups) {
  TempDir dir;
  LibraryStore store(dir / "Registry.sqlite");
  store.insertAll({dictionary("a", "/a", 0), dictionary("b", "/b", 1), dictionary("c", "/c", 2)});
  store.upsertGroup({"G1", "One", 0});
  store.upsertGroup({"G2", "Two", 1});
  store.setGroupMembers("G1", {"a", "b", "c"});
  store.setGroupMembers("G2", {"c", "b"});

  // The schema has no foreign key on dict_id, so no cascade helps here and the store itself must
  // delete the member rows. The remaining members keep their order.
  store.remove("b");
  EXPECT_THAT(ids(store.registered()), ElementsAre("a", "c"));
  EXPECT_THAT(store.groups(), ElementsAre(DictionaryGroupListing{{"G1", "One", 0}, {"a", "c"}},
                                          DictionaryGroupListing{{"G2", "Two", 1}, {"c"}}));

  store.deleteGroup("G1");
  EXPECT_NO_THROW(store.deleteGroup("unknown"));
  // The rows are counted directly because a listing by group could not show members whose group is
  // gone.
  const auto memberRows = store.dbQueue().read([](sqlite::Connection& c) {
    auto s = c.prepare("SELECT COUNT(*) FROM group_member WHERE group_id = 'G1'");
    s.step();
    return s.int64(0);
  });
  EXPECT_EQ(memberRows, 0);

  store.removeAll();
  EXPECT_TRUE(store.isEmpty());
  // Clearing the registry removes the dictionaries but leaves groups and their members, so "c" is
  // still listed although it is no longer registered. isEmpty is true all the same, so it does not
  // take groups into account.
  EXPECT_THAT(store.groups(), ElementsAre(DictionaryGroupListing{{"G2", "Two", 1}, {"c"}}));
}

TEST(LibraryStore, ARowThatCannotBeReadFailsTheWholeRead) {
  auto store = LibraryStore::inMemory();
  store->upsert(dictionary("A", "/a.dsl"));
  // SQLite does not enforce the declared column type, so text that is no time can be stored. The
  // store's own methods take a StoredTime, which is why the test goes around them.
  store->dbQueue().write(
      [](sqlite::Connection& c) { c.execute("UPDATE registered_dictionary SET file_mtime = 'yesterday'"); });
  // The read throws instead of skipping the row or reporting the time as absent, so one bad row
  // makes the whole list unavailable.
  EXPECT_THROW(store->registered(), base::Error);
}

// --- history ---

TEST(HistoryStore, FreshStoreAndAppendOrder) {
  auto store = HistoryStore::inMemory();
  EXPECT_THAT(store->orderedHistory(), IsEmpty());
  EXPECT_EQ(store->count(), 0);
  EXPECT_FALSE(store->currentIndex());
  EXPECT_FALSE(store->selectedEntryIndex());

  // All entries share one time, so the expected order can only come from the ids.
  const StoredTime when = at("2024-01-02 03:04:05.006");
  const auto first = store->append("word", when);
  // The same query at the same time is stored as a second row and not merged with the first.
  const auto second = store->append("word", when);
  ASSERT_TRUE(first.id && second.id);
  EXPECT_LT(*first.id, *second.id);
  store->append("", when);
  store->append("  spaced  ", when);
  store->append("last", when);
  EXPECT_THAT(store->orderedHistory(), ElementsAre(first, second, LookupHistoryRecord{*second.id + 1, "", when},
                                                   LookupHistoryRecord{*second.id + 2, "  spaced  ", when},
                                                   LookupHistoryRecord{*second.id + 3, "last", when}));
  // The limit counts from the oldest entry, while recentQueries below counts from the newest. A
  // limit of 0 means no entries, not "no limit".
  EXPECT_THAT(store->orderedHistory(2), ElementsAre(first, second));
  EXPECT_THAT(store->orderedHistory(0), IsEmpty());
  EXPECT_THAT(store->recentQueries(3), ElementsAre("last", "  spaced  ", ""));
  EXPECT_EQ(store->count(), 5);
  EXPECT_NO_THROW(store->deleteID(12345));
  store->deleteID(*first.id);
  EXPECT_EQ(store->count(), 4);
}

TEST(HistoryStore, IdsKeepGrowingAfterClear) {
  TempDir dir;
  std::int64_t highest = 0;
  {
    HistoryStore store(dir / "Library.sqlite");
    // The ids grow with each append, so the last one assigned is the highest.
    for (int i = 0; i < 3; ++i) highest = *store.append("q", at("2024-01-01 00:00:00.000")).id;
    store.setCurrentIndex(2);
    store.setSelectedEntryIndex(1);
    store.clear();
    EXPECT_EQ(store.count(), 0);
    // Clearing drops both stored positions too, since they would refer to entries that no longer
    // exist.
    EXPECT_FALSE(store.currentIndex());
    EXPECT_FALSE(store.selectedEntryIndex());
  }
  HistoryStore store(dir / "Library.sqlite");
  // AUTOINCREMENT remembers the highest id in sqlite_sequence, even when the table is empty and
  // the file has been reopened. A plain INTEGER PRIMARY KEY would start again at 1.
  EXPECT_GT(*store.append("after", at("2024-01-01 00:00:00.000")).id, highest);
}

TEST(HistoryStore, SetHistoryAndReplaceTakeNewIdsAndKeepTheState) {
  auto store = HistoryStore::inMemory();
  store->append("old", at("2020-01-01 00:00:00.000"));
  store->setCurrentIndex(4);
  store->setSelectedEntryIndex(2);
  const StoredTime t1 = at("2024-01-01 00:00:00.001");
  const StoredTime t2 = at("2023-01-01 00:00:00.002");
  // The ids 7 and 1 are there to be ignored, and the second record is older than the first, so a
  // sort by id or by time would be noticed.
  store->setHistory({{7, "seven", t1}, {1, "one", t2}});
  const auto rows = store->orderedHistory();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].query, "seven");
  EXPECT_EQ(rows[0].createdAt, t1);
  EXPECT_EQ(rows[1].query, "one");
  EXPECT_EQ(rows[1].createdAt, t2);
  // The removed entry had id 1, and AUTOINCREMENT does not hand that out again, so the new ids
  // must lie above it and follow list order.
  EXPECT_GT(*rows[0].id, 1);
  EXPECT_LT(*rows[0].id, *rows[1].id);
  // appendAll keeps the rows there and adds the records after them, in list order.
  store->appendAll({{std::nullopt, "two", t2}, {std::nullopt, "three", t1}});
  EXPECT_THAT(store->recentQueries(10), ElementsAre("three", "two", "one", "seven"));
  store->setHistory({});
  EXPECT_EQ(store->count(), 0);
  // Unlike clear, replacing the history with an empty list leaves both positions alone, even
  // though they now point past the end.
  EXPECT_EQ(store->currentIndex(), 4);
  EXPECT_EQ(store->selectedEntryIndex(), 2);

  store->replace({"x", "y"}, 1, t1);
  EXPECT_THAT(store->recentQueries(10), ElementsAre("y", "x"));
  EXPECT_EQ(store->orderedHistory()[1].createdAt, t1);
  // replace sets the current index along with the rows but leaves the selected entry untouched.
  EXPECT_EQ(store->currentIndex(), 1);
  EXPECT_EQ(store->selectedEntryIndex(), 2);
  store->setSelectedEntryIndex(std::nullopt);
  EXPECT_FALSE(store->selectedEntryIndex());
  // Removing a value that is already absent is no error.
  EXPECT_NO_THROW(store->setSelectedEntryIndex(std::nullopt));
}

// A statement failing in the middle of a write is reported, and the whole operation is undone.
TEST(HistoryStore, AFailingWriteIsReportedAndRolledBack) {
  auto store = HistoryStore::inMemory();
  store->append("before", at("2024-01-01 00:00:00.000"));
  store->setCurrentIndex(0);
  store->dbQueue().write([](sqlite::Connection& c) {
    // The trigger lets a write fail at a chosen record. RAISE(ABORT) undoes just the failing
    // statement, so undoing the earlier ones is left to the store's own transaction.
    c.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON lookup_history WHEN NEW.query = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const StoredTime t = at("2024-01-02 00:00:00.000");
  EXPECT_THROW(store->append("bad", t), sqlite::SQLiteError);
  // By the time "bad" is refused, "fine" has gone in, and the old rows must be restored as well. A
  // single check of the queries below covers all four calls.
  EXPECT_THROW(store->setHistory({{std::nullopt, "fine", t}, {std::nullopt, "bad", t}}), sqlite::SQLiteError);
  EXPECT_THROW(store->replace({"fine", "bad"}, 9, t), sqlite::SQLiteError);
  EXPECT_THROW(store->appendAll({{std::nullopt, "fine", t}, {std::nullopt, "bad", t}}), sqlite::SQLiteError);
  EXPECT_THAT(store->recentQueries(10), ElementsAre("before"));
  // The index is still 0 and not 9, so replace writes the rows and the index in the same
  // transaction.
  EXPECT_EQ(store->currentIndex(), 0);
}

TEST(HistoryStore, StateValuesParseStrictly) {
  auto store = HistoryStore::inMemory();
  // The two extremes check that the value passes through its text form without losing range or
  // sign.
  for (const std::int64_t value : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{42}, INT64_MIN, INT64_MAX}) {
    store->setCurrentIndex(value);
    EXPECT_EQ(store->currentIndex(), value);
  }
  store->setCurrentIndex(-1);
  const auto text = store->dbQueue().read([](sqlite::Connection& c) {
    auto s = c.prepare("SELECT value FROM lookup_state WHERE key = 'current_index'");
    s.step();
    return s.text(0);
  });
  EXPECT_EQ(text, "-1");

  // Accepted is one optional sign followed by ASCII digits that fill the whole text and fit in 64
  // signed bits; leading zeros do no harm. One above the largest value gives no index instead of
  // wrapping around, and so does any stray space, letter, second sign or decimal point.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"12", 12}, {"+12", 12}, {"-0", 0}, {"007", 7}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt}, {"+", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt},
      {"--1", std::nullopt}, {"1.0", std::nullopt}, {"\xd9\xa3", std::nullopt}};
  for (const auto& [stored, expected] : cases) {
    store->dbQueue().write([&](sqlite::Connection& c) {
      // An UPDATE changes nothing when the key is missing, so this relies on the row left by the
      // setCurrentIndex call above.
      c.prepare("UPDATE lookup_state SET value = ? WHERE key = 'current_index'").bindText(1, stored).run();
    });
    // Unreadable text counts as no stored position and does not throw. The quotes in the message
    // make leading and trailing spaces visible.
    EXPECT_EQ(store->currentIndex(), expected) << '"' << stored << '"';
  }
}

// Times keep their milliseconds through append, reading, export and import: a history
// exported in the stored text form and imported again matches every stored row, so an import
// that skips rows already present adds nothing.
TEST(HistoryStore, ReimportingAnExportDuplicatesNoRow) {
  auto store = HistoryStore::inMemory();
  const StoredTime base = at("2024-07-01 08:00:00.000");
  std::vector<LookupHistoryRecord> appended;
  // The queries repeat after seven entries, so q0 occurs at i = 0, 7 and 14, and the time is
  // needed to tell such rows apart.
  for (int i = 0; i < 20; ++i) {
    // Sub-millisecond parts, as a clock gives them.
    appended.push_back(store->append("q" + std::to_string(i % 7), base + std::chrono::microseconds(1000 * i + 777)));
  }
  const auto stored = store->orderedHistory();
  EXPECT_EQ(stored, appended);  // append returns the record as stored

  std::vector<std::pair<std::string, std::string>> exported;
  for (const auto& row : stored) exported.emplace_back(row.query, formatStoredTime(row.createdAt));
  // A row counts as present when query and time both match exactly. A time that lost or gained
  // anything on its way through the text form would miss its entry.
  std::set<std::pair<std::string, StoredTime>> present;
  for (const auto& row : stored) present.emplace(row.query, row.createdAt);
  int added = 0;
  for (const auto& [query, time] : exported) {
    const auto parsed = parseStoredTime(time);
    ASSERT_TRUE(parsed);
    if (!present.contains({query, *parsed})) ++added;
  }
  EXPECT_EQ(added, 0);
  // Entry 3 was appended at 3 × 1000 + 777 = 3777 µs after the base, which is stored as 3 ms.
  EXPECT_EQ(exported[3].second, "2024-07-01 08:00:00.003");
}

}  // namespace
}  // namespace tarnwick::library
