/*
 * Wraps SQLite's C interface in owning C++ types, so that handles are released and error codes
 * become SQLiteError. Opening a Connection settles flags, page seals, busy timeout and journal
 * mode before anyone can use it; the Statements it prepares report their failures back through
 * Connection::fail. A Database keeps one Connection behind its mutex and runs each block between a
 * transaction object's constructor and destructor, and migrations are built on those blocks. The
 * free functions at the end work on database files and schema records.
 */
#include "indexes/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "indexes/sqlite_page_seal.h"

namespace tarnwick::library::sqlite {
namespace {

std::string describe(int code, const std::string& message, const std::string& context) {
  std::string text = "SQLite: ";
  text += context;
  text += ": ";
  text += message;
  text += " (";
  text += std::to_string(code);
  text += ")";
  return text;
}

// SQLite's allocation statistics take one process-wide mutex around every allocation it makes;
// near-word searches prepare and step statements on several pool threads at once, and nothing
// here reads the statistics (nor sets a heap limit, which needs them). Turned off once, before
// the first connection (sqlite3_config only works before SQLite is initialised; if something
// else initialised it first, the call fails harmlessly and the statistics stay on).
void configureLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SQLiteError::SQLiteError(int code, const std::string& message, const std::string& context,
                         std::filesystem::path path)
    : base::Error(base::categoryFromSqlite(code), describe(code, message, context), Details{std::move(path), {}, {}}),
      code_(code),
      sqliteMessage_(message) {}

bool SQLiteError::isBusy() const noexcept {
  return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED;
}

// The seal failure is compared whole: its low byte is plain SQLITE_IOERR (8202 & 0xff is 10),
// which ordinary disk errors share.
bool SQLiteError::isDamage() const noexcept {
  return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB || code_ == SQLITE_IOERR_DATA;
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

// The statement held so far is finalised first. Without the self check, a self-move would finalise
// the very statement it keeps.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    connection_ = other.connection_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

void Statement::fail(int code, const char* context) const { connection_->fail(code, context); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (const int rc = sqlite3_bind_double(statement_, index, value); rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

// SQLite takes the length as an int. A size above 2147483647 could turn negative in the cast, and
// a negative length makes SQLite look for a terminating zero, so such a value is refused before
// the call.
Statement& Statement::bindText(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go at once.
  const int rc = value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                         SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

Statement& Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
  // An empty span may hold a null pointer, which SQLite would bind as NULL; a non-null pointer
  // with length 0 binds a zero-length blob.
  const int rc = value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_blob(statement_, index, value.empty() ? "" : static_cast<const void*>(value.data()),
                                         static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

// SQLITE_STATIC makes SQLite keep the caller's pointer. An error in step() resets the statement
// but leaves its bindings, so the buffer must outlive that too, until reset() clears them.
Statement& Statement::bindTextUncopied(int index, std::string_view value) {
  const int rc = value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

Statement& Statement::bindBlobUncopied(int index, std::span<const std::uint8_t> value) {
  const int rc = value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_blob(statement_, index, value.empty() ? "" : static_cast<const void*>(value.data()),
                                         static_cast<int>(value.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (const int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK) fail(rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error of the step; the statement is reset so that it can be reused or finalised.
  sqlite3_reset(statement_);
  fail(rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// Ask this before text() or blob() on the same column: after a type conversion SQLite leaves the
// reported type undefined.
bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }
std::string Statement::text(int column) const { return std::string(textView(column)); }

std::string_view Statement::textView(int column) const {
  // The text is fetched before its length because sqlite3_column_text may convert the value, and
  // the length must be that of the converted bytes. NULL and empty text both give an empty view;
  // isNull tells them apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  return {data, static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> Statement::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  return {data, static_cast<std::size_t>(size)};
}

// --- Connection ---

Connection::Connection(const std::filesystem::path& path, const Configuration& configuration, OpenMode mode)
    : path_(path), readOnly_(mode == OpenMode::readOnly) {
  // Has to come first: both sealedPagesVfsName() and the open initialise SQLite, after which the
  // setting is refused.
  configureLibraryOnce();
  // NOMUTEX leaves out SQLite's own lock on the connection, so callers must keep it to one thread
  // at a time, as Database does with its mutex.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  switch (mode) {
    case OpenMode::readWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  const char* vfs = configuration.sealedPages ? sealedPagesVfsName() : nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, and the error must be read from it before it is
    // closed. Closing is done by hand, here and after configure(), because the destructor does not
    // run when the constructor throws.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SQLiteError(code, message, "open", path);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Has to precede configure(): switching a new file to WAL writes its first page, and the reserve
  // is fixed from then on.
  if (configuration.sealedPages && !readOnly_) {
    // Room for the seals; SQLite takes it only while the file is still empty.
    int reserve = kPageSealBytes;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  }
  try {
    configure(configuration);
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Connection Connection::inMemory(const Configuration& configuration) {
  configureLibraryOnce();
  Connection connection;
  const int rc = sqlite3_open_v2(":memory:", &connection.db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(connection.db_);
    connection.db_ = nullptr;
    throw SQLiteError(rc, sqlite3_errstr(rc), "open in memory");
  }
  sqlite3_extended_result_codes(connection.db_, 1);
  Configuration memory = configuration;
  memory.walJournal = false;
  connection.configure(memory);
  return connection;
}

// The source is left without a handle, so its destructor closes nothing. Statements keep a pointer
// to the Connection that prepared them, so move one only while it has none.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)), readOnly_(other.readOnly_) {}

Connection::~Connection() {
  // sqlite3_close_v2 puts off the real close until the last statement is finalised, so a Statement
  // may still be destroyed after its Connection.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Connection::configure(const Configuration& configuration) {
  if (configuration.busyTimeoutSeconds) {
    // Seconds become whole milliseconds: 0.25 gives 250. The clamp keeps the value below the int
    // limit of 2147483647 and turns a negative timeout into 0, which means no waiting.
    const double ms = std::clamp(*configuration.busyTimeoutSeconds * 1000.0, 0.0, 2.0e9);
    sqlite3_busy_timeout(db_, static_cast<int>(std::lround(ms)));
  }
  // These touch the file: a file that is no database fails here (SQLITE_NOTADB), at opening.
  execute(configuration.foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  if (configuration.walJournal && !readOnly_) {
    Statement journal = prepare("PRAGMA journal_mode = WAL");
    journal.run();
  } else {
    // Reads the schema once so that a damaged or foreign file is refused at opening.
    Statement check = prepare("SELECT count(*) FROM sqlite_schema");
    check.run();
  }
}

void Connection::fail(int code, const std::string& context) const {
  const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // The extended code is used only when its low byte matches: for code 19, a handle holding 1555
  // (a primary-key violation) gives 1555, while one holding 0 leaves 19.
  const int extended = db_ != nullptr ? sqlite3_extended_errcode(db_) : code;
  // A step error is reported under the step's code when the handle holds no newer one.
  throw SQLiteError((extended & 0xff) == (code & 0xff) ? extended : code, message, context, path_);
}

void Connection::execute(const char* sql) {
  char* error = nullptr;
  // The first failure stops the text; statements before it stay done unless a surrounding
  // transaction is rolled back.
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SQLiteError(sqlite3_extended_errcode(db_), message, "execute", path_);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) fail(SQLITE_TOOBIG, "prepare");
  // The length is passed, so the view needs no terminating zero. Only the first statement of the
  // text is compiled, so pass one per call.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    fail(rc, "prepare");
  }
  return Statement(this, statement);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

// --- transactions ---

WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection) {
  // Takes the write lock at once, so a busy file fails here and not after the block has done half
  // its work.
  connection_.execute("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    connection_.execute("ROLLBACK");
  } catch (...) {
    // A failed statement may already have rolled the transaction back.
  }
}

void WriteTransaction::commit() {
  // open_ is cleared only after COMMIT succeeds. One that fails with SQLITE_BUSY leaves the
  // transaction active, and the destructor then rolls it back.
  connection_.execute("COMMIT");
  open_ = false;
}

Database::ReadTransaction::ReadTransaction(Connection& connection) : connection_(connection) {
  connection_.execute("BEGIN DEFERRED");
}

// Runs when the block threw as well, and COMMIT would keep anything written, so a read block must
// not write. ROLLBACK is the fallback: a transaction left active would make the next BEGIN fail.
Database::ReadTransaction::~ReadTransaction() {
  try {
    connection_.execute("COMMIT");
  } catch (...) {
    try {
      connection_.execute("ROLLBACK");
    } catch (...) {
    }
  }
}

// Not to be called from inside a read or write block: the block already holds mutex_, which is not
// recursive. Holding it also means that no block's transaction is active, as VACUUM requires.
void Database::executeOutsideTransaction(const char* sql) {
  std::lock_guard lock(mutex_);
  connection_.execute(sql);
}

void Database::checkpointNow() noexcept {
  // An empty path marks an in-memory database, which has no log.
  if (connection_.isReadOnly() || connection_.path().empty()) return;
  try {
    executeOutsideTransaction("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (...) {
    // the next write or the connection's close checkpoints again
  }
}

std::vector<std::string> Database::appliedMigrations() {
  return read([](Connection& c) {
    std::vector<std::string> names;
    // Preparing a SELECT on a missing table is an error, so the schema is asked first.
    Statement exists = c.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'tarnwick_migrations'");
    if (!exists.step()) return names;
    Statement list = c.prepare("SELECT name FROM tarnwick_migrations ORDER BY rowid");
    while (list.step()) names.push_back(list.text(0));
    return names;
  });
}

void Database::migrate(const std::vector<Migration>& migrations) {
  const std::vector<std::string> applied = appliedMigrations();
  auto isApplied = [&](const std::string& name) {
    return std::find(applied.begin(), applied.end(), name) != applied.end();
  };
  // When everything is recorded, this returns without taking the write lock, so an up-to-date file
  // passes on a read-only connection too.
  bool pending = false;
  for (const Migration& m : migrations) pending = pending || !isApplied(m.name);
  if (!pending) return;
  if (isReadOnly()) throw SQLiteError(SQLITE_READONLY, "migration pending on a read-only connection", "migrate", path());
  for (const Migration& migration : migrations) {
    if (isApplied(migration.name)) continue;
    // With A recorded and B and C pending, a failure in C leaves B committed, and the next call
    // goes on at C.
    write([&](Connection& c) {
      c.execute("CREATE TABLE IF NOT EXISTS tarnwick_migrations (name TEXT PRIMARY KEY NOT NULL)");
      // Another connection may have applied it meanwhile: the write lock is held now.
      Statement seen = c.prepare("SELECT 1 FROM tarnwick_migrations WHERE name = ?");
      seen.bindText(1, migration.name);
      if (seen.step()) return;
      // The change and its record commit together or not at all. apply() runs with the transaction
      // active and mutex_ held, so it must work through `c` alone, with no BEGIN or COMMIT of its
      // own.
      migration.apply(c);
      Statement record = c.prepare("INSERT INTO tarnwick_migrations(name) VALUES (?)");
      record.bindText(1, migration.name);
      record.run();
    });
  }
}

void Database::migrateWhenCreating(const std::vector<Migration>& migrations, OpenMode mode) {
  // `mode` has to be the one the connection was opened with. Read-only openings go through
  // migrate() for its SQLITE_READONLY error; the read-write opening left below only checks.
  if (mode == OpenMode::readWriteCreate || isReadOnly()) {
    migrate(migrations);
    return;
  }
  const std::vector<std::string> applied = appliedMigrations();
  for (const Migration& m : migrations) {
    if (std::find(applied.begin(), applied.end(), m.name) == applied.end()) {
      throw base::Error(base::ErrorCategory::malformed, "the database file holds no schema (empty or damaged)",
                        {path(), {}, {}});
    }
  }
}

bool looksLikeDatabaseFile(const std::filesystem::path& path) noexcept {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  // A file shorter than 16 bytes, an empty one included, fails the read and gives false.
  if (!in.read(header, sizeof header)) return false;
  return std::memcmp(header, "SQLite format 3\0", 16) == 0;
}

void removeDatabaseFiles(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(std::filesystem::path(path.string() + "-wal"), ignored);
  std::filesystem::remove(std::filesystem::path(path.string() + "-shm"), ignored);
}

SchemaRecord readSchemaRecord(Connection& connection, std::span<const std::string_view> names) {
  SchemaRecord record;
  Statement list = connection.prepare("SELECT name, sql FROM sqlite_schema ORDER BY name");
  while (list.step()) {
    std::string name = list.text(0);
    // A name the file lacks is simply absent, so the record comes out shorter than a complete one.
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    // SQLite stores no sql for the indexes it makes itself for UNIQUE or PRIMARY KEY, hence the
    // NULL test.
    record.emplace_back(std::move(name), list.isNull(1) ? std::string() : list.text(1));
  }
  return record;
}

SchemaRecord schemaRecordOf(const char* schema, std::span<const std::string_view> names) {
  // sqlite_schema keeps the CREATE text much as it was written, so comparing records compares
  // text: a changed space inside a definition counts as another layout.
  Connection connection = Connection::inMemory();
  connection.execute(schema);
  return readSchemaRecord(connection, names);
}

}  // namespace tarnwick::library::sqlite
