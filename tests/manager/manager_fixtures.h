// What the manager's tests share: a manual executor with a small pool, a plain in-memory source,
// a registry store that records its writes and can be made to fail, and an index side that
// records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "dict/dictionary_source.h"
#include "library/library_store.h"
#include "manager/dictionary_manager.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"

namespace tarnwick::testing {

// A source answering one article per headword, "article of <word>".
class PlainSource final : public dict::DictionarySource {
 public:
  PlainSource(std::string title, std::vector<std::string> words = {"word"}, bool indexBacked = false,
              dict::DictionaryFormat format = dict::DictionaryFormat::dsl)
      : title_(std::move(title)), words_(std::move(words)), indexBacked_(indexBacked), format_(format) {}
  dict::DictionaryFormat format() const override { return format_; }
  std::string title() const override { return title_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return words_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    std::vector<dict::DictionaryEntry> out;
    for (const auto& w : words_) {
      if (w == word) out.emplace_back(std::vector<std::string>{w}, dict::EntryMarkup::rawText(title_ + ": article of " + w), format_, title_);
    }
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    std::vector<std::string> out;
    for (const auto& w : words_) {
      if (static_cast<int>(out.size()) < limit && !prefix.empty() && w.starts_with(prefix)) out.push_back(w);
    }
    return out;
  }
  bool isIndexBacked() const override { return indexBacked_; }

 private:
  std::string title_;
  std::vector<std::string> words_;
  bool indexBacked_;
  dict::DictionaryFormat format_;
};

inline dict::DictionarySourcePtr plainSource(std::string title, std::vector<std::string> words = {"word"}) {
  return std::make_shared<PlainSource>(std::move(title), std::move(words));
}

// The real registry schema in memory, with every write counted and any call made to throw.
class RecordingStore final : public library::LibraryStoring {
 public:
  RecordingStore() : store_(library::LibraryStore::inMemory()) {}

  std::vector<std::string> calls;        // the names of the writing calls, in order
  std::set<std::string> failing;         // the names of calls that throw (before touching the store)
  std::vector<std::vector<library::SortOrderUpdate>> sortOrderWrites;

  library::LibraryStore& real() { return *store_; }
  std::size_t count(const std::string& name) const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name)); }

  std::vector<library::RegisteredDictionaryRecord> registered() override {
    fail("registered");
    return store_->registered();
  }
  bool isEmpty() override {
    fail("isEmpty");
    return store_->isEmpty();
  }
  void upsert(const library::RegisteredDictionaryRecord& record) override { write("upsert", [&] { store_->upsert(record); }); }
  void insertAll(const std::vector<library::RegisteredDictionaryRecord>& records) override {
    write("insertAll", [&] { store_->insertAll(records); });
  }
  void setEnabled(bool flag, const std::string& id) override { write("setEnabled", [&] { store_->setEnabled(flag, id); }); }
  void setSortOrders(const std::vector<library::SortOrderUpdate>& orders) override {
    write("setSortOrders", [&] {
      sortOrderWrites.push_back(orders);
      store_->setSortOrders(orders);
    });
  }
  void setIndexingEnabled(bool flag, const std::string& id) override {
    write("setIndexingEnabled", [&] { store_->setIndexingEnabled(flag, id); });
  }
  void setFullTextEnabled(bool flag, const std::string& id) override {
    write("setFullTextEnabled", [&] { store_->setFullTextEnabled(flag, id); });
  }
  void setFuzzyEnabled(bool flag, const std::string& id) override {
    write("setFuzzyEnabled", [&] { store_->setFuzzyEnabled(flag, id); });
  }
  void setBodyEnabled(bool flag, const std::string& id) override { write("setBodyEnabled", [&] { store_->setBodyEnabled(flag, id); }); }
  void updateMetadata(const std::string& id, const std::optional<std::string>& title, std::optional<std::int64_t> fileSize,
                      std::optional<library::StoredTime> fileMtime, std::optional<std::int64_t> headwordCount) override {
    write("updateMetadata", [&] { store_->updateMetadata(id, title, fileSize, fileMtime, headwordCount); });
  }
  void remove(const std::string& id) override { write("remove", [&] { store_->remove(id); }); }
  void removeAll() override { write("removeAll", [&] { store_->removeAll(); }); }
  std::vector<library::DictionaryGroupListing> groups() override {
    fail("groups");
    return store_->groups();
  }
  void upsertGroup(const library::DictionaryGroupRecord& group) override { write("upsertGroup", [&] { store_->upsertGroup(group); }); }
  void deleteGroup(const std::string& id) override { write("deleteGroup", [&] { store_->deleteGroup(id); }); }
  void setGroupMembers(const std::string& groupID, const std::vector<std::string>& dictIDs) override {
    write("setGroupMembers", [&] { store_->setGroupMembers(groupID, dictIDs); });
  }
  // Called inside applyChanges, on the thread that writes, before the write: a test holds it there.
  std::function<void()> duringApplyChanges;
  void applyChanges(const library::RegistryChanges& changes) override {
    write("applyChanges", [&] {
      if (duringApplyChanges) duringApplyChanges();
      store_->applyChanges(changes);
    });
  }

 private:
  void fail(const std::string& name) {
    if (failing.contains(name)) throw base::Error(base::ErrorCategory::unreadable, name + " failed on purpose");
  }
  template <class Fn>
  void write(const std::string& name, Fn&& fn) {
    calls.push_back(name);
    fail(name);
    fn();
  }
  std::unique_ptr<library::LibraryStore> store_;
};

// An index side that records its calls and answers the epochs and keys it is given.
class RecordingIndexing final : public indexing::LibraryIndexing {
 public:
  bool closed = false;
  std::vector<dict::Uuid> deleted;
  std::map<std::string, std::vector<std::optional<dict::Uuid>>> epochs;  // by key
  std::map<dict::Uuid, std::string> keys;                              // confirmed keys by dictionary
  std::vector<dict::Uuid> keyQuestions;

  void close() override { closed = true; }
  void deleteIndexes(const dict::Uuid& id) override { deleted.push_back(id); }
  std::vector<std::optional<dict::Uuid>> bodyEpoch(const std::string& key) const override {
    auto it = epochs.find(key);
    return it == epochs.end() ? std::vector<std::optional<dict::Uuid>>{std::nullopt, std::nullopt} : it->second;
  }
  std::string indexKey(const dict::Uuid& id) override {
    keyQuestions.push_back(id);
    auto it = keys.find(id);
    return it == keys.end() ? library::upperCaseText(id) : it->second;
  }
};

// A manual executor, a pool and a manager over them.
struct ManagerHarness {
  runtime::ManualExecutor executor;
  runtime::TaskPool pool{4};
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  std::shared_ptr<RecordingIndexing> indexing = std::make_shared<RecordingIndexing>();
  std::shared_ptr<manager::DictionaryManager> manager;
  int changes = 0;
  std::vector<library::DictionaryOperationEvent::Stage> events;

  explicit ManagerHarness(bool withStore = true, bool withIndexing = true) {
    manager = manager::DictionaryManager::create(
        executor, pool, withStore ? store : nullptr,
        withIndexing ? indexing::LibraryIndexingFactory([this](std::weak_ptr<indexing::DictionaryRegistry>) {
          return std::static_pointer_cast<indexing::LibraryIndexing>(indexing);
        })
                     : indexing::LibraryIndexingFactory{});
    manager->setOnChange([this] { ++changes; });
    manager->setOnDiagnostic([this](const library::DictionaryOperationEvent& e) { events.push_back(e.stage()); });
  }
  // Members go in reverse order: the manager, then the pool (its jobs end and post to the
  // executor, which is still there), then the executor.

  // Runs the executor until `done` holds (jobs from the pool arrive meanwhile).
  void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(executor.runUntil(done)); }

  // Restores and waits for the end.
  void restore(std::vector<std::filesystem::path> seeds = {}) {
    bool finished = false;
    manager->restore(std::move(seeds), [&] { finished = true; });
    runUntil([&] { return finished; });
  }
  std::exception_ptr loadFile(const std::filesystem::path& url) {
    bool finished = false;
    std::exception_ptr error;
    manager->loadFile(url, [&](std::exception_ptr e) {
      error = e;
      finished = true;
    });
    runUntil([&] { return finished; });
    return error;
  }
  // Waits for every running metadata batch.
  void settleBackfill() {
    runUntil([&] { return manager->runningMetadataBatches() == 0; });
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& d : manager->dictionaries()) out.push_back(d.title());
    return out;
  }
  dict::Uuid add(const std::string& title, std::vector<std::string> words = {"word"}) {
    return manager->addLoaded(plainSource(title, std::move(words)), std::nullopt, true, std::nullopt);
  }
};

// A registry record for `path`, enabled, at `order`.
inline library::RegisteredDictionaryRecord recordFor(const std::filesystem::path& path, std::int64_t order,
                                                     dict::Uuid id = dict::Uuid::random()) {
  library::RegisteredDictionaryRecord record;
  record.id = library::upperCaseText(id);
  record.mainPath = path.string();
  record.format = "dsl";
  record.sortOrder = order;
  return record;
}

}  // namespace tarnwick::testing
