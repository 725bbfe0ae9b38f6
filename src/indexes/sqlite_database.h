// The one SQLite access layer of the product: index databases now, the registry and history
// stores next. Nothing else in the tree calls sqlite3_* directly.
//
// Rules it keeps:
// - SQL text is always a literal of the caller's code; values from outside (words, paths, file
//   contents) go in through bound parameters only.
// - A write block runs inside "BEGIN IMMEDIATE" and commits when the block returns; an
//   exception rolls it back. A read block runs inside a deferred transaction, so the statements
//   of one block see one snapshot.
// - Every connection has foreign keys on; a file connection of the index-store configuration
//   has a 10 s busy timeout and the WAL journal. A read-only opening creates nothing and never
//   changes the journal mode.
// - Migrations are applied once per file, in order, each inside its own write transaction, and
//   recorded in the table "tarnwick_migrations" (name TEXT PRIMARY KEY NOT NULL).
//
// Errors are SQLiteError (a base::Error whose category comes from base::categoryFromSqlite),
// carrying SQLite's extended result code and message.
//
// Threading: a Connection and its Statements belong to one thread at a time. A Database is a
// connection behind a mutex (a serialised queue): read and write blocks from any thread run
// one after another in arrival order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick::library::sqlite {

class SQLiteError : public base::Error {
 public:
  // `code` is SQLite's extended result code (or a primary code); `message` SQLite's text;
  // `context` what was being done.
  SQLiteError(int code, const std::string& message, const std::string& context, std::filesystem::path path = {});

  int code() const noexcept { return code_; }
  int primaryCode() const noexcept { return code_ & 0xff; }
  const std::string& sqliteMessage() const noexcept { return sqliteMessage_; }
  // SQLITE_BUSY or SQLITE_LOCKED: another connection held the file past the busy timeout.
  bool isBusy() const noexcept;
  // SQLITE_CORRUPT or SQLITE_NOTADB, or SQLITE_IOERR_DATA (a page failed its seal): the file is
  // damaged or is no database.
  bool isDamage() const noexcept;

 private:
  int code_;
  std::string sqliteMessage_;
};

struct Configuration {
  std::optional<double> busyTimeoutSeconds;  // none: fail at once on a locked file
  bool walJournal = false;                   // "PRAGMA journal_mode = WAL" at each opening
  bool foreignKeys = true;
  // Through the sealed-pages layer (sqlite_page_seal.h): every page of the file is checked
  // when read, and a file created by a writing connection is sealed.
  bool sealedPages = false;

  // Busy timeout 10 s, WAL and sealed pages: every index database file.
  static Configuration indexStore() { return Configuration{10.0, true, true, true}; }
  // No busy timeout, no journal change (in-memory databases).
  static Configuration defaults() { return Configuration{}; }
  // A check of an index file from the UI executor: no busy timeout (a locked file fails at
  // once instead of waiting), no journal change. Open it read-only.
  static Configuration indexCheck() { return Configuration{std::nullopt, false, true, true}; }
};

enum class OpenMode {
  readWriteCreate,  // creates the file when missing (its folder must exist)
  readWrite,        // the file must exist
  readOnly,         // the file must exist; nothing is written, not even the journal mode
};

class Connection;

// A prepared statement. Parameters count from 1, columns from 0. Movable, not copyable.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bindText(int index, std::string_view value);
  Statement& bindBlob(int index, std::span<const std::uint8_t> value);
  Statement& bindNull(int index);
  // Without a copy: the bytes must stay unchanged until the statement is reset or destroyed.
  Statement& bindTextUncopied(int index, std::string_view value);
  Statement& bindBlobUncopied(int index, std::span<const std::uint8_t> value);

  // Steps once: true when a row is ready, false when the statement has finished.
  bool step();
  // Steps until the statement has finished (for statements that return no rows).
  void run();
  // Ready to run again; bindings cleared.
  void reset();

  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // Valid until the next step, reset or destruction.
  std::string_view textView(int column) const;
  std::span<const std::uint8_t> blob(int column) const;

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
  [[noreturn]] void fail(int code, const char* context) const;
  Connection* connection_;
  sqlite3_stmt* statement_;
};

// One open connection. Not thread-safe: reach it through a Database.
class Connection {
 public:
  // Throws SQLiteError (a missing file in readWrite/readOnly mode is SQLITE_CANTOPEN).
  Connection(const std::filesystem::path& path, const Configuration& configuration, OpenMode mode);
  // A private in-memory database with the given configuration (WAL does not apply).
  static Connection inMemory(const Configuration& configuration = Configuration::defaults());
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs fixed SQL text, possibly several statements. Never pass text built from outside input.
  void execute(const char* sql);
  Statement prepare(std::string_view sql);

  bool isReadOnly() const noexcept { return readOnly_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  std::int64_t changes() const;
  // The row id of the last successful INSERT on this connection.
  std::int64_t lastInsertRowid() const;

  [[noreturn]] void fail(int code, const std::string& context) const;

 private:
  Connection() = default;
  void configure(const Configuration& configuration);
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  bool readOnly_ = false;
};

// A write transaction begun with "BEGIN IMMEDIATE"; rolled back when destroyed uncommitted.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection);
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();
  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

struct Migration {
  std::string name;
  std::function<void(Connection&)> apply;
};

// The serialised connection of one store object.
class Database {
 public:
  Database(const std::filesystem::path& path, const Configuration& configuration, OpenMode mode)
      : connection_(path, configuration, mode) {}
  explicit Database(Connection connection) : connection_(std::move(connection)) {}

  // Runs `block` inside a deferred read transaction.
  template <class Block>
  auto read(Block&& block) {
    std::lock_guard lock(mutex_);
    ReadTransaction transaction(connection_);
    return block(connection_);
  }

  // Runs `block` inside "BEGIN IMMEDIATE"; commits when it returns, rolls back when it throws.
  template <class Block>
  auto write(Block&& block) {
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(connection_);
    if constexpr (std::is_void_v<decltype(block(connection_))>) {
      block(connection_);
      transaction.commit();
    } else {
      auto result = block(connection_);
      transaction.commit();
      return result;
    }
  }

  // Runs fixed SQL outside any transaction ("VACUUM", "PRAGMA wal_checkpoint(TRUNCATE)").
  void executeOutsideTransaction(const char* sql);
  // Copies the commits waiting in the file's write-ahead log into the file and empties the log
  // ("PRAGMA wal_checkpoint(TRUNCATE)"). A store's own small writes on a file that stays open
  // are settled this way at once: SQLite lays a log's pages over whatever file bears its name
  // when it is next read or checkpointed, so pages left waiting would reach a file that replaced
  // this one. Best effort: a log held by a reader past the busy timeout keeps its pages; never
  // throws.
  void checkpointNow() noexcept;

  // Applies, in order, each migration not yet recorded in the file, each in its own write
  // transaction together with its record. Throws SQLiteError; on a read-only connection a
  // migration still to apply is an error (SQLITE_READONLY).
  void migrate(const std::vector<Migration>& migrations);
  // migrate() on a connection opened to create (OpenMode::readWriteCreate: a build's). Any other
  // opening uses a file as it is: a migration still to apply is an error (on a read-only
  // connection SQLITE_READONLY as migrate gives; on a read-write one base::Error, malformed),
  // so an empty or schema-less file opened for use is refused, never given a schema.
  void migrateWhenCreating(const std::vector<Migration>& migrations, OpenMode mode);
  // The names of the applied migrations; empty when the record table is absent.
  std::vector<std::string> appliedMigrations();

  bool isReadOnly() const noexcept { return connection_.isReadOnly(); }
  const std::filesystem::path& path() const noexcept { return connection_.path(); }

 private:
  class ReadTransaction {
   public:
    explicit ReadTransaction(Connection& connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

   private:
    Connection& connection_;
  };

  std::mutex mutex_;
  Connection connection_;
};

// True when `path` exists and starts with SQLite's 16-byte file header.
bool looksLikeDatabaseFile(const std::filesystem::path& path) noexcept;

// Removes the database file and its "-wal" and "-shm" companions; missing files are no error.
void removeDatabaseFiles(const std::filesystem::path& path) noexcept;

// The named objects of a database as SQLite records them: (name, sql) pairs ordered by name, sql
// empty where SQLite keeps none. A store compares the record of its file with the one its schema
// gives, to refuse a file of another layout.
using SchemaRecord = std::vector<std::pair<std::string, std::string>>;
SchemaRecord readSchemaRecord(Connection& connection, std::span<const std::string_view> names);
// The record `schema` gives on a fresh in-memory database.
SchemaRecord schemaRecordOf(const char* schema, std::span<const std::string_view> names);

}  // namespace tarnwick::library::sqlite
