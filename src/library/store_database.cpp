#include "library/store_database.h"

#include <cmath>
#include <string>

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

constexpr int kSqliteError = 1;  // SQLITE_ERROR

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

}  // namespace

OpenedStore openStoreFile(const std::optional<fs::path>& file, std::string_view defaultName,
                          const std::vector<sqlite::Migration>& migrations) {
  const fs::path path = file ? *file : ProductFolder::ensureDefault() / std::string(defaultName);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  OpenedStore store;
  // The lock is taken before the file is touched, so a second process never writes.
  store.lock = ProductFolderLock::acquire(folder);
  store.database = std::make_unique<sqlite::Database>(path, storeConfiguration(), sqlite::OpenMode::readWriteCreate);
  checkSettings(*store.database);
  store.database->migrate(migrations);
  return store;
}

OpenedStore openStoreInMemory(const std::vector<sqlite::Migration>& migrations) {
  OpenedStore store;
  store.database = std::make_unique<sqlite::Database>(sqlite::Connection::inMemory(storeConfiguration()));
  checkSettings(*store.database);
  store.database->migrate(migrations);
  return store;
}

}  // namespace tarnwick::library
