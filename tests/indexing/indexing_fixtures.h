// What the index-side suites share: a fake library (the coordinator's registry) over real dictd
// dictionaries from Debian, planted index files, and a driver for the manual UI executor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/dictd/dictd_dictionary.h"
#include "indexing/registry_interfaces.h"
#include "indexes/checkpointed_build.h"
#include "library/library_model.h"
#include "indexes/sqlite_database.h"
#include "runtime/manual_executor.h"
#include "wait_limit.h"

namespace tarnwick::indexing::testing {

inline const std::filesystem::path kDictd = "/usr/share/dictd";

// A dictd dictionary from Debian (the .index path is what the library stores).
inline dict::DictionarySourcePtr dictdSource(const std::string& name) {
  return dictd::DictdDictionary::open(kDictd / (name + ".index"));
}

// The library as the coordinator sees it: a list of dictionaries, switches and a change count.
class FakeRegistry final : public DictionaryRegistry {
 public:
  explicit FakeRegistry(library::IndexStorage storage) : storage_(std::move(storage)) {}

  std::vector<library::ManagedDictionary> list;
  std::shared_ptr<library::LibraryStoring> registryStore;
  int changes = 0;
  std::vector<std::string> calls;  // "indexing A off", "replace A indexed" …

  const dict::Uuid& add(std::optional<std::filesystem::path> url, dict::DictionarySourcePtr source,
                        bool fullText = true) {
    list.emplace_back(dict::Uuid::random(), std::move(url), std::move(source), std::nullopt, true, true, fullText,
                      true, true);
    return list.back().id();
  }
  library::ManagedDictionary* find(const dict::Uuid& id) {
    for (auto& d : list) {
      if (d.id() == id) return &d;
    }
    return nullptr;
  }

  const std::vector<library::ManagedDictionary>& dictionaries() const override { return list; }
  std::shared_ptr<library::LibraryStoring> store() const override { return registryStore; }
  library::IndexStorage indexStorage() const override { return storage_; }
  std::function<void()> onChange() const override { return hook_; }
  void setOnChange(std::function<void()> hook) override { hook_ = std::move(hook); }

  void setIndexingEnabled(bool on, const dict::Uuid& id) override { flip(&library::ManagedDictionary::indexingEnabled, "indexing", on, id); }
  void setFuzzyEnabled(bool on, const dict::Uuid& id) override { flip(&library::ManagedDictionary::fuzzyEnabled, "fuzzy", on, id); }
  void setFullTextEnabled(bool on, const dict::Uuid& id) override { flip(&library::ManagedDictionary::fullTextEnabled, "fulltext", on, id); }
  void replaceSource(const dict::Uuid& id, dict::DictionarySourcePtr source,
                     std::optional<library::DictionaryCompanions> companions, bool indexingEnabled) override {
    for (auto& d : list) {
      if (d.id() != id) continue;
      library::ManagedDictionary next(d.id(), d.sourceURL(), std::move(source), std::move(companions), d.enabled,
                                      indexingEnabled, d.fullTextEnabled, d.fuzzyEnabled, d.bodyEnabled);
      d = next;
      calls.push_back("replace " + id.toString() + (indexingEnabled ? " indexed" : " direct"));
      ++changes;
    }
  }

 private:
  void flip(bool library::ManagedDictionary::*field, const char* name, bool on, const dict::Uuid& id) {
    if (auto* d = find(id)) {
      d->*field = on;
      calls.push_back(std::string(name) + " " + id.toString() + (on ? " on" : " off"));
      ++changes;
    }
  }
  library::IndexStorage storage_;
  std::function<void()> hook_;
};

// An index file holding only a meta table (as far as key confirmation reads it).
// `builtFor`: the index key the file says it was built for (none: it says nothing).
inline void plantIndexFile(const std::filesystem::path& file, const std::optional<std::string>& sourceHash,
                           const std::optional<std::string>& builtFor = std::nullopt) {
  std::filesystem::create_directories(file.parent_path());
  library::sqlite::Database database(file, library::sqlite::Configuration::indexStore(),
                                     library::sqlite::OpenMode::readWriteCreate);
  database.write([&](library::sqlite::Connection& c) {
    c.execute("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    if (sourceHash) library::writeMeta(c, library::MetaKey::sourceHash, *sourceHash);
    if (builtFor) library::writeMeta(c, library::MetaKey::indexKey, *builtFor);
  });
}

// Runs the executor (moving its clock on for delayed relays) until `done` or the wait limit.
inline bool drive(runtime::ManualExecutor& ui, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    ui.runUntilIdle();
    if (done()) return true;
    ui.advance(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ui.runUntilIdle();
  return done();
}

// Runs the executor for `span` of real time (for "nothing happens meanwhile" checks).
inline void driveFor(runtime::ManualExecutor& ui, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    ui.advance(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Zeroes the first page of `table` in the index file `file` (it then fails its seal when read).
// False when the table's page or the page size cannot be read.
inline bool zeroFirstPageOf(const std::filesystem::path& file, const std::string& table) {
  std::int64_t page = 0, pageSize = 0;
  {
    library::sqlite::Database database(file, library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readOnly);
    database.read([&](library::sqlite::Connection& c) {
      library::sqlite::Statement root = c.prepare("SELECT rootpage FROM sqlite_schema WHERE name = ?");
      root.bindText(1, table);
      if (root.step()) page = root.int64(0);
      library::sqlite::Statement size = c.prepare("PRAGMA page_size");
      if (size.step()) pageSize = size.int64(0);
    });
  }
  if (page <= 1 || pageSize <= 0) return false;
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp((page - 1) * pageSize);
  const std::string zeros(static_cast<std::size_t>(pageSize), '\0');
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  return static_cast<bool>(out);
}

}  // namespace tarnwick::indexing::testing
