// How the registry and history stores open their database: the product folder's lock first,
// then the file through the SQLite layer with the stores' configuration, checked, then the
// migrations.
//
// The stores' configuration: busy timeout 5 s (a checker or backup holding the file briefly makes
// a write wait instead of failing at once), foreign keys on (the registry's membership cascade
// needs them), SQLite's default rollback journal and synchronous mode (every committed
// transaction is on disk when the commit returns). After opening, both settings are read back;
// a connection on which either did not take effect is refused rather than used. Every page is
// read once at opening (`PRAGMA quick_check`): a damaged file fails to open with an
// sqlite::SQLiteError whose isDamage() is true, instead of failing (or answering wrongly) at the
// first read or write that meets the damaged page.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "library/product_folder.h"
#include "indexes/sqlite_database.h"

namespace tarnwick::library {

inline constexpr double kStoreBusyTimeoutSeconds = 5.0;

struct OpenedStore {
  std::shared_ptr<ProductFolderLock> lock;  // none in memory; declared first, released last
  std::unique_ptr<sqlite::Database> database;
};

// `file` the database file (its folder must exist); without it `defaultName` in the product
// folder, created when missing. Throws ProductFolderInUse, base::Error (folder) or
// sqlite::SQLiteError (opening, configuration, migration).
OpenedStore openStoreFile(const std::optional<std::filesystem::path>& file, std::string_view defaultName,
                          const std::vector<sqlite::Migration>& migrations);
// The file openStoreFile opens for these arguments.
std::filesystem::path storeFilePath(const std::optional<std::filesystem::path>& file, std::string_view defaultName);
// Moves a damaged store file aside to "<file>.damaged" (with its journal, replacing earlier
// ones), so that an empty store can be made in its place and the old one still be examined.
// Call only while no connection has the file open. Throws base::Error when it cannot be moved.
void setDamagedStoreAside(const std::filesystem::path& path);
// A private in-memory database with the same configuration and migrations; no lock.
OpenedStore openStoreInMemory(const std::vector<sqlite::Migration>& migrations);

}  // namespace tarnwick::library
