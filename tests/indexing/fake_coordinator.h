// A stand-in for the index coordinator as the reader sees it (IndexingManaging): a library list
// the test edits, recorded calls, answers the test sets, and builds whose progress streams the
// test drives (a build holds until the test sends progress, finishes or fails it), or that end
// by themselves as the test chose per unit.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "dict/dictionary_source.h"
#include "forged_log.h"
#include "indexing/indexing_managing.h"
#include "indexes/index_build.h"
#include "indexes/sqlite_database.h"
#include "library/library_model.h"
#include "runtime/channel.h"

namespace tarnwick::testing {

// Orders units for maps.
struct UnitOrder {
  bool operator()(const indexing::IndexUnit& a, const indexing::IndexUnit& b) const {
    if (a.dictionaryID != b.dictionaryID) return a.dictionaryID < b.dictionaryID;
    return a.type < b.type;
  }
};

class StubSource final : public dict::DictionarySource {
 public:
  StubSource(std::string title, dict::DictionaryFormat format) : title_(std::move(title)), format_(format) {}
  dict::DictionaryFormat format() const override { return format_; }
  std::string title() const override { return title_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 1; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view) const override { return {}; }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }

 private:
  std::string title_;
  dict::DictionaryFormat format_;
};

struct DictionarySwitches {
  bool indexingEnabled = false;
  bool bodyEnabled = true;
  dict::DictionaryFormat format = dict::DictionaryFormat::dsl;
};

inline library::ManagedDictionary makeDictionary(const dict::Uuid& id, std::string title,
                                                 DictionarySwitches switches = {}) {
  return library::ManagedDictionary(id, std::nullopt, std::make_shared<StubSource>(std::move(title), switches.format),
                                    std::nullopt, true, switches.indexingEnabled, false, false, switches.bodyEnabled);
}

// One build the coordinator was asked for. The test produces on `channel`; the service consumes.
struct FakeBuild {
  indexing::IndexUnit unit;
  runtime::Channel<library::IndexingProgress> channel;
  std::atomic<bool> stoppedByConsumer{false};
  std::atomic<bool> ended{false};

  void progress(std::int64_t processed, std::optional<std::int64_t> total) { channel.send({processed, total}); }
  void succeed() { channel.finish(); }
  // One error for the whole run: the last reference to an exception is dropped through the
  // standard library's uninstrumented count, so ThreadSanitizer would take a worker's read of its
  // text and the test thread's later free of it for a race.
  void fail() {
    static const std::exception_ptr diskFull = std::make_exception_ptr(std::runtime_error("disk full"));
    channel.finish(diskFull);
  }
  // Fails as a build on a full disk does (SQLite's SQLITE_FULL); one error for every run, as above.
  void failForWantOfSpace() {
    static const std::exception_ptr full =
        std::make_exception_ptr(library::sqlite::SQLiteError(13, "database or disk is full", "step"));
    channel.finish(full);
  }
  // Fails with an error whose text tries to forge a log line (forged_log.h); one error for every run.
  void failForgingALogLine() {
    static const std::exception_ptr forging =
        std::make_exception_ptr(std::runtime_error(std::string(testing::kForgingText)));
    channel.finish(forging);
  }
  void cancelFromInside() { channel.finish(std::make_exception_ptr(base::OperationCancelled())); }
};

class FakeCoordinator final : public indexing::IndexingManaging {
 public:
  // How a build of a unit behaves when it is asked for; `hold` (the default) waits for the test.
  enum class Behaviour { hold, succeed, fail };

  std::vector<library::ManagedDictionary> library;
  std::map<dict::Uuid, bool> fuzzyNeeded;
  std::map<dict::Uuid, bool> fullTextNeeded;
  std::set<dict::Uuid> bodyUsable;
  std::set<indexing::IndexUnit, UnitOrder> interrupted;  // index files whose build stopped midway
  std::set<indexing::IndexUnit, UnitOrder> neverBegun;   // switched on, no file of them at all
  std::map<indexing::IndexUnit, Behaviour, UnitOrder> behaviour;
  std::vector<std::string> calls;  // every call but dictionaries(), in order, on the UI executor

  std::vector<library::ManagedDictionary> dictionaries() const override { return library; }
  std::function<void()> onChange() const override { return hook_; }
  void setOnChange(std::function<void()> hook) override { hook_ = std::move(hook); }
  std::shared_ptr<library::LibraryStoring> store() const override { return nullptr; }
  library::IndexStorage indexStorage() const override { return library::IndexStorage(); }
  std::string indexKey(const dict::Uuid& id) override { return library::upperCaseText(id); }
  std::vector<dict::Uuid> indexSharers(const dict::Uuid&) override { return {}; }

  bool isIndexUsable(library::IndexType type, const dict::Uuid& id) override {
    calls.push_back(fmt::format("usable {} {}", library::rawValue(type), name(id)));
    return type == library::IndexType::body && bodyUsable.contains(id);
  }
  bool isBuildInterrupted(library::IndexType type, const dict::Uuid& id) override {
    return interrupted.contains(indexing::IndexUnit{id, type});
  }
  bool isBuildNeverBegun(library::IndexType type, const dict::Uuid& id) override {
    return neverBegun.contains(indexing::IndexUnit{id, type});
  }
  void enableIndex(library::IndexType type, const dict::Uuid& id) override {
    calls.push_back(fmt::format("enable {} {}", library::rawValue(type), name(id)));
  }
  void disableIndex(library::IndexType type, const dict::Uuid& id) override {
    calls.push_back(fmt::format("disable {} {}", library::rawValue(type), name(id)));
  }
  void removeIndexFile(library::IndexType type, const dict::Uuid& id, bool deleteShared,
                       std::function<void()> removed) override {
    calls.push_back(fmt::format("remove {} {} shared={}", library::rawValue(type), name(id), deleteShared));
    if (removed) removed();
  }
  bool needsFuzzyIndex(const dict::Uuid& id) override {
    calls.push_back(fmt::format("needsFuzzy {}", name(id)));
    return fuzzyNeeded[id];
  }
  bool needsFullTextIndex(const dict::Uuid& id) override {
    calls.push_back(fmt::format("needsFullText {}", name(id)));
    return fullTextNeeded[id];
  }
  library::IndexBuildStream buildIndex(const dict::Uuid& id) override { return start({id, library::IndexType::body}); }
  library::IndexBuildStream buildFuzzyIndex(const dict::Uuid& id) override {
    return start({id, library::IndexType::fuzzy});
  }
  library::IndexBuildStream buildFullTextIndex(const dict::Uuid& id) override {
    return start({id, library::IndexType::fullText});
  }

  // The builds asked for so far, in order. Thread-safe.
  std::size_t buildCount() const {
    std::lock_guard lock(mutex_);
    return builds_.size();
  }
  std::shared_ptr<FakeBuild> build(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return builds_.at(index);
  }
  std::vector<indexing::IndexUnit> builtUnits() const {
    std::lock_guard lock(mutex_);
    std::vector<indexing::IndexUnit> units;
    for (const auto& build : builds_) units.push_back(build->unit);
    return units;
  }
  // Builds asked for and not yet ended, now and at most so far.
  int running() const { return counts_->running; }
  int mostRunning() const { return counts_->most; }

  // The name the calls use: the dictionary's title, else its identifier.
  std::string name(const dict::Uuid& id) const {
    for (const auto& dictionary : library) {
      if (dictionary.id() == id) return dictionary.title();
    }
    return id.toString();
  }

 private:
  library::IndexBuildStream start(const indexing::IndexUnit& unit) {
    calls.push_back(fmt::format("build {} {}", library::rawValue(unit.type), name(unit.dictionaryID)));
    auto build = std::make_shared<FakeBuild>();
    build->unit = unit;
    const int now = ++counts_->running;
    int most = counts_->most.load();
    while (now > most && !counts_->most.compare_exchange_weak(most, now)) {
    }
    build->channel.onTermination([counts = counts_, raw = build.get()](runtime::ChannelTermination how) {
      if (how == runtime::ChannelTermination::cancelled) raw->stoppedByConsumer = true;
      raw->ended = true;
      --counts->running;
    });
    {
      std::lock_guard lock(mutex_);
      builds_.push_back(build);
    }
    auto found = behaviour.find(unit);
    if (found != behaviour.end() && found->second == Behaviour::succeed) {
      build->progress(1, 2);
      build->progress(2, 2);
      build->succeed();
    } else if (found != behaviour.end() && found->second == Behaviour::fail) {
      build->fail();
    }
    return library::IndexBuildStream(build->channel);
  }

  std::function<void()> hook_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeBuild>> builds_;
  struct Counts {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
  };
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace tarnwick::testing
