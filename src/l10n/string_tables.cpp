/*
 * Finds the folder of the text tables and answers look-ups from JSON files loaded on demand. A
 * look-up goes through table(), which checks both names, then takes the parsed table from the
 * cache or reads it under the mutex. Failures to open, read or parse a table end in an empty
 * table, so callers see only a missing entry.
 */
#include "l10n/string_tables.h"

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/regular_file.h"
#include "runtime/log.h"

namespace tarnwick::l10n {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxTableBytes = 4u << 20;

const runtime::Logger& tablesLog() {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.l10n", "tables");
  return log;
}

// A module or code names one file; anything else never reaches the file system.
bool isPlainName(std::string_view name) {
  // Refusing a leading dot rules out "." and "..", and refusing separators keeps the joined path
  // directly inside the tables folder.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

fs::path executableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

StringTables::StringTables(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

std::optional<fs::path> StringTables::findInstalledFolder() {
  if (const char* chosen = std::getenv("TARNWICK_L10N_DIR"); chosen != nullptr && *chosen != '\0') {
    return fs::path(chosen);
  }
  fs::path folder = executableFolder();
  if (folder.empty()) return std::nullopt;
  // Four folders are tried at most: for /opt/app/bin/prog these are /opt/app/bin, /opt/app, /opt
  // and /.
  for (int level = 0; level <= 3; ++level) {
    const fs::path candidate = folder / "share" / "tarnwick" / "l10n";
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
    // The parent of the root is the root itself, so the climb must stop there.
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

const StringTables& StringTables::shared() {
  // The mutex member makes the class neither copyable nor movable; the lambda's result is built
  // directly in the static.
  static const StringTables tables = [] {
    auto folder = findInstalledFolder();
    if (!folder) tablesLog().notice("no interface text tables were found; texts are shown in English");
    return StringTables(std::move(folder));
  }();
  return tables;
}

std::optional<std::string> StringTables::lookup(std::string_view module, std::string_view code,
                                                std::string_view key) const {
  // The shared pointer keeps the table alive after the lock is released, and a loaded table is
  // never changed, so searching it needs no lock.
  const auto found = table(module, code);
  if (!found) return std::nullopt;
  const auto entry = found->find(key);
  if (entry == found->end()) return std::nullopt;
  return entry->second;
}

std::shared_ptr<const StringTables::Table> StringTables::table(std::string_view module, std::string_view code) const {
  if (!folder_ || !isPlainName(module) || !isPlainName(code)) return nullptr;
  const std::string id = std::string(module) + "/" + std::string(code);
  // Held while the file is read too, so two threads never load the same table twice; look-ups of
  // other tables wait meanwhile.
  std::lock_guard lock(mutex_);
  if (auto cached = tables_.find(id); cached != tables_.end()) return cached->second;

  auto table = std::make_shared<Table>();
  const fs::path path = *folder_ / module / (std::string(code) + ".json");
  try {
    const base::RegularFile file(path);
    const auto bytes = file.readAll(kMaxTableBytes);
    // With exceptions turned off, malformed JSON gives a discarded value, which is no object and
    // so takes the error branch below.
    const auto root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_object()) {
      for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.value().is_string()) table->emplace(it.key(), it.value().get<std::string>());
      }
    } else {
      tablesLog().error("the text table {}/{} is damaged; its texts are shown in English", module, code);
    }
  } catch (const base::Error& error) {
    // A missing table is an expected case and is not logged.
    if (error.category() != base::ErrorCategory::notFound) {
      tablesLog().error("the text table {}/{} cannot be read ({}); its texts are shown in English", module, code,
                        error.what());
    }
  }
  std::shared_ptr<const Table> result = std::move(table);
  // The empty table of a failed load is cached as well, so the file is not tried again and its
  // error is logged once.
  tables_.emplace(id, result);
  return result;
}

}  // namespace tarnwick::l10n
