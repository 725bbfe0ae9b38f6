// A library restored with the real loader from a registry on disk, for the manager's real-data
// tests: a manual executor, a pool of four, the registry store and the manager, closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dict/dictionary_entry.h"
#include "library/library_store.h"
#include "manager/dictionary_manager.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"

namespace tarnwick::testing {

struct RealLibrary {
  runtime::ManualExecutor executor;
  runtime::TaskPool pool{4};
  std::shared_ptr<library::LibraryStore> store;
  std::shared_ptr<manager::DictionaryManager> manager;

  explicit RealLibrary(const std::filesystem::path& registry, const std::filesystem::path& indexes)
      : store(std::make_shared<library::LibraryStore>(registry)),
        manager(manager::DictionaryManager::create(executor, pool, store)) {
    manager->setIndexStorage(indexes);
    bool finished = false;
    manager->restore({}, [&] { finished = true; });
    EXPECT_TRUE(executor.runUntil([&] { return finished; }, std::chrono::minutes(3)));
    EXPECT_TRUE(executor.runUntil([&] { return manager->runningMetadataBatches() == 0; }));
  }
  ~RealLibrary() { manager->close(); }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& d : manager->dictionaries()) out.push_back(d.sourceURL()->string());
    return out;
  }
  std::vector<dict::DictionaryEntry> lookUp(const std::string& word) {
    std::optional<std::vector<dict::DictionaryEntry>> entries;
    manager->lookupExact(word, [&](auto found) { entries = std::move(found); });
    EXPECT_TRUE(executor.runUntil([&] { return entries.has_value(); }));
    return entries.value_or(std::vector<dict::DictionaryEntry>{});
  }
  // How many of the entries for `word` come from the dictionaries at `paths`.
  std::size_t entriesFrom(const std::string& word, const std::vector<std::filesystem::path>& paths) {
    std::size_t count = 0;
    for (const auto& entry : lookUp(word)) {
      for (const auto& path : paths) {
        const auto* d = byPath(path);
        if (d != nullptr && entry.sourceID == d->id()) ++count;
      }
    }
    return count;
  }
  const library::ManagedDictionary* byPath(const std::filesystem::path& path) const {
    for (const auto& d : manager->dictionaries()) {
      if (*d.sourceURL() == path) return &d;
    }
    return nullptr;
  }
};

}  // namespace tarnwick::testing
