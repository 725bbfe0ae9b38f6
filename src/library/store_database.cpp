#include "library/store_database.h"

#include <cmath>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/resolved_folder.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

constexpr int kSqliteError = 1;    // SQLITE_ERROR
constexpr int kSqliteCorrupt = 11;  // SQLITE_CORRUPT

sqlite::Configuration storeConfiguration() {
  return sqlite::Configuration{kStoreBusyTimeoutSeconds, false, true};
}

void checkSettings(sqlite::Database& database) {
  database.read([&](sqlite::Connection& c) {
    sqlite::Statement keys = c.prepare("PRAGMA foreign_keys");
    if (!keys.step() || keys.int64(0) != 1) {
      throw sqlite::SQLiteError(kSqliteError, "foreign keys are not enforced", "configure", database.path());
    }
    sqlite::Statement timeout = c.prepare("PRAGMA busy_timeout");
    const auto expected = static_cast<std::int64_t>(std::lround(kStoreBusyTimeoutSeconds * 1000.0));
    if (!timeout.step() || timeout.int64(0) != expected) {
      throw sqlite::SQLiteError(kSqliteError, "the busy timeout was not set", "configure", database.path());
    }
  });
}

// Every page of the file read once (the stores are small): a damaged page is found at opening,
// not by the first write that meets it.
void checkPages(sqlite::Database& database) {
  database.read([&](sqlite::Connection& c) {
    sqlite::Statement check = c.prepare("PRAGMA quick_check");
    if (!check.step()) throw sqlite::SQLiteError(kSqliteCorrupt, "the check gave no answer", "check", database.path());
    const std::string verdict = check.text(0);
    if (verdict != "ok") throw sqlite::SQLiteError(kSqliteCorrupt, verdict, "check", database.path());
  });
}

// A journal beside the store that is a symbolic link (to anywhere, or nowhere) was never SQLite's:
// it refuses to open one ("unable to open database file"), and would fail every start. The link
// goes (what it names stays untouched); SQLite makes its own journal when it needs one.
void removeJournalLinks(const fs::path& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path journal = path.string() + suffix;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(journal, error))) continue;
    fs::remove(journal, error);
    if (error) {
      throw base::Error(base::categoryFromErrno(error.value()),
                        "the store's journal " + journal.filename().string() +
                            " is a symbolic link and cannot be removed: " + error.message(),
                        {.path = journal});
    }
  }
}

}  // namespace

OpenedStore openStoreFile(const std::optional<fs::path>& file, std::string_view defaultName,
                          const std::vector<sqlite::Migration>& migrations) {
  // A store folder or file the user moved to another disk and linked in its place is opened where
  // it is (SQLite refuses every link on the way); a link of another user is refused, named.
  const fs::path path = base::ownLinksFollowed(storeFilePath(file, defaultName));
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  OpenedStore store;
  // The lock is taken before the file is touched, so a second process never writes.
  store.lock = ProductFolderLock::acquire(folder);
  removeJournalLinks(path);
  store.database = std::make_unique<sqlite::Database>(path, storeConfiguration(), sqlite::OpenMode::readWriteCreate);
  checkSettings(*store.database);
  checkPages(*store.database);
  store.database->migrate(migrations);
  return store;
}

fs::path storeFilePath(const std::optional<fs::path>& file, std::string_view defaultName) {
  return file ? *file : ProductFolder::ensureDefault() / std::string(defaultName);
}

void setDamagedStoreAside(const fs::path& path) {
  const fs::path aside = path.string() + ".damaged";
  std::error_code ignored;
  // The journal goes with its file under SQLite's own name for it, so the file aside stays whole.
  fs::remove(aside.string() + "-journal", ignored);
  fs::rename(path.string() + "-journal", aside.string() + "-journal", ignored);
  std::error_code error;
  fs::rename(path, aside, error);
  if (error) {
    throw base::Error(base::categoryFromErrno(error.value()), "cannot move the damaged file aside: " + error.message(),
                      {.path = path});
  }
}

OpenedStore openStoreInMemory(const std::vector<sqlite::Migration>& migrations) {
  OpenedStore store;
  store.database = std::make_unique<sqlite::Database>(sqlite::Connection::inMemory(storeConfiguration()));
  checkSettings(*store.database);
  store.database->migrate(migrations);
  return store;
}

}  // namespace tarnwick::library
