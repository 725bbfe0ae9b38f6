// The index coordinator over a fake library of real dictd dictionaries from Debian: keys
// confirmed by whole-file hash, sharing, mutations against builds, managed builds, shutdown,
// searches, and the inventory with its orphan reclaim. The UI executor is a manual one; key
// confirmations, loads, searches and the scan run on a real task pool.
#include "indexing/index_coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <utility>

#include "indexing/index_handlers.h"
#include "indexing/index_inventory.h"
#include "indexing_fixtures.h"
#include "base/error.h"
#include "dict/dictionary_source.h"
#include "indexes/content_fingerprint.h"
#include "indexes/default_index_builds.h"
#include "indexes/index_build.h"
#include "indexes/sqlite_database.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_write_gate.h"
#include "library/library_store.h"
#include "indexes/opening_cache_folder.h"
#include "files.h"
#include "temp_dir.h"
#include "text/fold.h"

namespace tarnwick::indexing {
namespace {

using library::IndexFamily;
using library::IndexType;
using testing::drive;
using testing::FakeRegistry;
using tarnwick::testing::TempDir;

void touch(const std::filesystem::path& file, std::size_t bytes = 1) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << std::string(bytes, 'x');
}

// A format-level build that the test lets go: it records that it ran, writes "body.sqlite"
// when let go, and ends cancelled when its token is cancelled (unless it ignores that).
class GatedBuild {
 public:
  std::atomic<int> started{0};
  std::atomic<bool> ignoreCancel{false};

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::shared_ptr<const IndexHandlers> handlers(runtime::TaskPool& pool) {
    SecondaryIndexStores stores;
    stores.build = [this, &pool](IndexType, const library::ManagedDictionary&, const library::LoadSpec& request,
                                 const library::IndexStorage& storage, runtime::TaskPool&,
                                 std::shared_ptr<library::IndexBuildLifetime> lifetime) {
      return run(request, storage, pool, std::move(lifetime));
    };
    return std::make_shared<const IndexHandlers>(stores);
  }

  library::IndexBuildStream run(const library::LoadSpec& request, const library::IndexStorage& storage,
                                runtime::TaskPool& pool, std::shared_ptr<library::IndexBuildLifetime> lifetime) {
    ++started;
    const auto file = storage.ensuredURL(IndexFamily::fullText, request.indexKey);
    return library::indexBuildStream(
        pool, runtime::TaskPriority::userInitiated, std::move(lifetime),
        [this, file](const library::IndexBuildToken& token, const library::ProgressReport& report) {
          report(library::IndexingProgress{1, 2});
          std::unique_lock lock(mutex_);
          while (!released_ && !(token.isCancelled() && !ignoreCancel)) {
            changed_.wait_for(lock, std::chrono::milliseconds(2));
          }
          if (!released_) throw base::OperationCancelled();
          touch(file);
          report(library::IndexingProgress{2, 2});
        });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// Everything a stream delivered: its values and how it ended.
struct Drained {
  std::vector<library::IndexingProgress> values;
  std::string ending;  // "finished", "cancelled", "error"
};

bool tryDrain(const library::IndexBuildStream& stream, Drained& into) {
  try {
    while (auto value = stream.tryReceive()) into.values.push_back(*value);
  } catch (const base::OperationCancelled&) {
    into.ending = "cancelled";
    return true;
  } catch (...) {
    into.ending = "error";
    return true;
  }
  if (stream.isEnded()) {
    into.ending = "finished";
    return true;
  }
  return false;
}

class IndexCoordinatorTest : public ::testing::Test {
 protected:
  TempDir dir;
  library::IndexStorage storage{dir.path() / "root"};
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{4};
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>(storage);
  GatedBuild gated;
  std::shared_ptr<IndexCoordinator> coordinator;

  void SetUp() override { coordinator = IndexCoordinator::make(registry, ui, pool, {gated.handlers(pool), {}}); }
  void TearDown() override {
    gated.release();
    bool closed = false;
    coordinator->awaitClosed([&] { closed = true; });
    drive(ui, [&] { return closed; });
    coordinator.reset();
  }

  std::string confirmedKey(const dict::Uuid& id) {
    coordinator->indexKey(id);
    EXPECT_TRUE(drive(ui, [&] { return coordinator->isKeyConfirmed(id); }));
    return coordinator->indexKey(id);
  }
  std::string folder(const std::string& key) { return storage.directoryURLForKey(key).string(); }
  Drained finish(const library::IndexBuildStream& stream) {
    Drained drained;
    EXPECT_TRUE(drive(ui, [&] { return tryDrain(stream, drained); }));
    return drained;
  }
};

std::string baseKeyOf(const std::filesystem::path& file) { return *library::IndexKey::deriveForSourceAt(file); }

TEST_F(IndexCoordinatorTest, ByteIdenticalFilesShareOneConfirmedKey) {
  std::filesystem::copy_file(testing::kDictd / "jargon.index", dir / "a.index");
  std::filesystem::copy_file(testing::kDictd / "jargon.index", dir / "b.index");
  const std::string base = baseKeyOf(dir / "a.index");
  // An index already built for this content under the base key.
  testing::plantIndexFile(storage.url(IndexFamily::body, base), *library::SourceHash::compute(dir / "a.index"));
  const auto source = testing::dictdSource("jargon");
  const dict::Uuid a = registry->add(dir / "a.index", source);
  const dict::Uuid b = registry->add(dir / "b.index", source);
  const dict::Uuid lone = registry->add(std::nullopt, source);

  EXPECT_EQ(coordinator->indexKey(a), base);  // the base key until confirmed
  EXPECT_EQ(confirmedKey(a), base);
  EXPECT_EQ(confirmedKey(b), base);
  EXPECT_EQ(coordinator->indexSharers(a), std::vector<dict::Uuid>{b});
  EXPECT_EQ(coordinator->indexSharers(b), std::vector<dict::Uuid>{a});
  // Without a file location: keyed by the identifier, never confirmed, shared with nobody.
  EXPECT_EQ(coordinator->indexKey(lone), library::upperCaseText(lone));
  EXPECT_TRUE(coordinator->indexSharers(lone).empty());
}

TEST_F(IndexCoordinatorTest, EqualFingerprintsWithOtherContentGetTheirOwnKey) {
  // Same size, same first and last 256 KiB, one byte changed in the middle.
  std::vector<std::uint8_t> bytes = tarnwick::testing::readBytes(testing::kDictd / "freedict-eng-hin.dict.dz");
  ASSERT_GT(bytes.size(), 600u * 1024u);
  tarnwick::testing::writeBytes(dir / "first.dz", bytes);
  bytes[bytes.size() / 2] ^= 0xFF;
  tarnwick::testing::writeBytes(dir / "second.dz", bytes);
  const std::string base = baseKeyOf(dir / "first.dz");
  ASSERT_EQ(base, baseKeyOf(dir / "second.dz"));
  const std::string first = *library::SourceHash::compute(dir / "first.dz");
  const std::string second = *library::SourceHash::compute(dir / "second.dz");
  ASSERT_NE(first, second);

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> planted;  // key suffix, stored hash
    std::string expected;                                                   // suffix of the second file's key
    std::optional<std::string> builtFor = std::nullopt;                     // the planted files' own key
  };
  const std::vector<Case> cases = {
      {"no index yet: both on the base key", {}, ""},
      {"base key holds the first file", {{"", first}}, "-2"},
      {"-2 taken by a third file", {{"", first}, {"-2", "0000"}}, "-3"},
      {"-2 already holds this file", {{"", first}, {"-2", second}}, "-2"},
      {"base key holds this file", {{"", second}}, ""},
      {"files without a stored hash are free", {{"", std::nullopt}}, ""},
      {"a file built for another key claims nothing here", {{"", first}}, "", "another-key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(storage.baseDirectory());
    for (const auto& [suffix, hash] : c.planted) {
      testing::plantIndexFile(storage.url(IndexFamily::fuzzy, base + suffix), hash, c.builtFor);
    }
    EXPECT_EQ(IndexCoordinator::confirmedIndexKey(base, dir / "second.dz", storage), base + c.expected);
  }
  // Through the coordinator: the second dictionary is confirmed apart and shares with nobody.
  std::filesystem::remove_all(storage.baseDirectory());
  testing::plantIndexFile(storage.url(IndexFamily::body, base), first);
  const auto source = testing::dictdSource("devil");
  const dict::Uuid a = registry->add(dir / "first.dz", source);
  const dict::Uuid b = registry->add(dir / "second.dz", source);
  EXPECT_EQ(confirmedKey(a), base);
  EXPECT_EQ(confirmedKey(b), base + "-2");
  EXPECT_TRUE(coordinator->indexSharers(a).empty());
}

TEST_F(IndexCoordinatorTest, EqualFingerprintsNeverShareAnIndexEvenBeforeEitherHasOne) {
  // Same size and sampled bytes, other content, and no index files anywhere yet: the second
  // file still gets a key of its own, whether the two are confirmed one after the other or at
  // once; a byte-identical copy shares the first file's key.
  std::vector<std::uint8_t> bytes = tarnwick::testing::readBytes(testing::kDictd / "freedict-eng-hin.dict.dz");
  tarnwick::testing::writeBytes(dir / "first.dz", bytes);
  tarnwick::testing::writeBytes(dir / "copy.dz", bytes);
  bytes[bytes.size() / 2] ^= 0xFF;
  tarnwick::testing::writeBytes(dir / "second.dz", bytes);
  const std::string base = baseKeyOf(dir / "first.dz");
  ASSERT_EQ(base, baseKeyOf(dir / "second.dz"));
  const auto source = testing::dictdSource("devil");

  const dict::Uuid a = registry->add(dir / "first.dz", source);
  const dict::Uuid b = registry->add(dir / "second.dz", source);
  const dict::Uuid c = registry->add(dir / "copy.dz", source);
  EXPECT_EQ(confirmedKey(a), base);
  EXPECT_EQ(confirmedKey(b), base + "-2");
  EXPECT_EQ(confirmedKey(c), base);
  EXPECT_EQ(coordinator->indexSharers(a), std::vector<dict::Uuid>{c});
  EXPECT_TRUE(coordinator->indexSharers(b).empty());

  // All three asked at once: whatever order the confirmations end in, the two contents differ.
  auto fresh = IndexCoordinator::make(registry, ui, pool, {gated.handlers(pool), {}});
  for (const dict::Uuid& id : {a, b, c}) fresh->indexKey(id);
  EXPECT_TRUE(drive(ui, [&] { return fresh->isKeyConfirmed(a) && fresh->isKeyConfirmed(b) && fresh->isKeyConfirmed(c); }));
  EXPECT_NE(fresh->indexKey(a), fresh->indexKey(b));
  EXPECT_EQ(fresh->indexKey(a), fresh->indexKey(c));
  bool closed = false;
  fresh->awaitClosed([&] { closed = true; });
  EXPECT_TRUE(drive(ui, [&] { return closed; }));
}

TEST_F(IndexCoordinatorTest, ARemovalDuringAWaitingBuildCancelsItBeforeItWrites) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const std::string key = confirmedKey(a);
  auto holder = library::IndexWriteGate::shared().acquireBlocking(folder(key));
  auto stream = coordinator->buildFullTextIndex(a);
  drive(ui, [] { return true; });
  coordinator->removeIndexFile(IndexType::fullText, a, false, {});
  holder.reset();  // the build gets the folder first, and finds its index deleted since
  const Drained drained = finish(stream);
  EXPECT_EQ(drained.ending, "cancelled");
  EXPECT_TRUE(drained.values.empty());
  EXPECT_EQ(gated.started.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(storage.url(IndexFamily::fullText, key)));
  EXPECT_FALSE(registry->find(a)->fullTextEnabled);
}

// A removal says when it is over, and never before: once the build that held the folder let it
// go and the file is gone; for a request a newer one replaced as well; at once for a dictionary
// that is not loaded.
TEST_F(IndexCoordinatorTest, ARemovalSaysWhenItIsOver) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const std::string key = confirmedKey(a);
  const auto file = storage.url(IndexFamily::fullText, key);
  touch(file);
  auto writer = library::IndexWriteGate::shared().acquireBlocking(folder(key));
  int removed = 0;
  bool goneWhenTold = false;
  coordinator->removeIndexFile(IndexType::fullText, a, false, [&] {
    ++removed;
    goneWhenTold = !std::filesystem::exists(file);
  });
  ASSERT_TRUE(drive(ui, [&] { return coordinator->activeMutationCount() == 1; }));  // waits at the gate
  EXPECT_EQ(removed, 0);
  writer.reset();
  ASSERT_TRUE(drive(ui, [&] { return removed == 1; }));
  EXPECT_TRUE(goneWhenTold);

  touch(file);
  auto again = library::IndexWriteGate::shared().acquireBlocking(folder(key));
  int first = 0;
  int second = 0;
  coordinator->removeIndexFile(IndexType::fullText, a, false, [&] { ++first; });
  coordinator->removeIndexFile(IndexType::fullText, a, false, [&] { ++second; });
  again.reset();
  ASSERT_TRUE(drive(ui, [&] { return first == 1 && second == 1; }));
  EXPECT_FALSE(std::filesystem::exists(file));

  bool told = false;
  coordinator->removeIndexFile(IndexType::fullText, dict::Uuid::random(), false, [&] { told = true; });
  EXPECT_TRUE(drive(ui, [&] { return told; }));
}

TEST_F(IndexCoordinatorTest, ABuildRequestedAfterARemovalMakesItDeleteNothing) {
  const auto source = testing::dictdSource("devil");
  struct Case {
    const char* name;
    std::function<void(IndexCoordinator&, const dict::Uuid&)> remove;
  };
  const std::vector<Case> cases = {
      {"remove the index type", [](IndexCoordinator& c, const dict::Uuid& id) { c.removeIndexFile(IndexType::fullText, id, true, {}); }},
      {"remove the dictionary's folder", [](IndexCoordinator& c, const dict::Uuid& id) { c.deleteIndexes(id); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry->list.clear();
    const dict::Uuid a = registry->add(testing::kDictd / "devil.index", source);
    const std::string key = coordinator->indexKey(a);
    touch(storage.url(IndexFamily::fullText, key));
    gated.release();
    auto holder = library::IndexWriteGate::shared().acquireBlocking(folder(key));
    c.remove(*coordinator, a);
    drive(ui, [&] { return coordinator->activeMutationCount() == 1; });  // waits at the gate
    auto stream = coordinator->buildFullTextIndex(a);
    holder.reset();
    EXPECT_EQ(finish(stream).ending, "finished");
    EXPECT_TRUE(drive(ui, [&] { return coordinator->activeMutationCount() == 0; }));
    EXPECT_TRUE(std::filesystem::exists(storage.url(IndexFamily::fullText, key)));
  }
}

TEST_F(IndexCoordinatorTest, RemovalRespectsSharersAndStampsTheBodyEpoch) {
  std::filesystem::copy_file(testing::kDictd / "devil.index", dir / "a.index");
  std::filesystem::copy_file(testing::kDictd / "devil.index", dir / "b.index");
  const auto source = testing::dictdSource("devil");
  const dict::Uuid a = registry->add(dir / "a.index", source);
  const dict::Uuid b = registry->add(dir / "b.index", source);
  const std::string key = coordinator->indexKey(a);
  touch(storage.url(IndexFamily::body, key));
  const auto before = coordinator->bodyEpoch(key);
  EXPECT_EQ(before, (std::vector<std::optional<dict::Uuid>>{std::nullopt, std::nullopt}));
  int performed = 0;  // the change hook runs once a current mutation has been carried out
  registry->setOnChange([&] { ++performed; });

  // Shared and not forced: only the requester's switch goes; the file stays for the other.
  coordinator->removeIndexFile(IndexType::body, a, false, {});
  EXPECT_TRUE(drive(ui, [&] { return performed == 1; }));
  EXPECT_TRUE(std::filesystem::exists(storage.url(IndexFamily::body, key)));
  EXPECT_FALSE(registry->find(a)->indexingEnabled);
  EXPECT_TRUE(registry->find(b)->indexingEnabled);
  // deleteIndexes of a dictionary whose key another shares does nothing at all.
  coordinator->deleteIndexes(a);
  EXPECT_EQ(coordinator->bodyEpoch(key)[0], std::nullopt);

  // Forced: every sharer's switch is cleared, the body epoch moves and the file goes.
  const auto stamped = coordinator->bodyEpoch(key);
  coordinator->removeIndexFile(IndexType::body, b, true, {});
  EXPECT_TRUE(drive(ui, [&] { return !std::filesystem::exists(storage.url(IndexFamily::body, key)); }));
  EXPECT_FALSE(registry->find(b)->indexingEnabled);
  EXPECT_NE(coordinator->bodyEpoch(key)[1], stamped[1]);
  EXPECT_EQ(coordinator->bodyEpoch(key)[0], std::nullopt);
}

// A full-text index switched on and never built: the reader offers the mode (a search names the
// dictionary as not searched yet) and the window's start queues its build; once a file of it
// exists, its build has begun. Switched off, the mode is not offered.
TEST_F(IndexCoordinatorTest, AFullTextIndexSwitchedOnAndNeverBuiltIsOfferedAndDue) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const std::string key = confirmedKey(a);
  coordinator->enableIndex(IndexType::fullText, a);
  EXPECT_TRUE(coordinator->hasFullTextIndex(a));
  EXPECT_TRUE(coordinator->isBuildNeverBegun(IndexType::fullText, a));
  EXPECT_TRUE(coordinator->isBuildNeverBegun(IndexType::fuzzy, a));
  EXPECT_FALSE(coordinator->isBuildNeverBegun(IndexType::body, a)) << "the body index has rules of its own";
  touch(storage.url(library::IndexFamily::fullText, key));
  EXPECT_FALSE(coordinator->isBuildNeverBegun(IndexType::fullText, a));
  touch(storage.url(library::IndexFamily::phonetic, key));
  EXPECT_FALSE(coordinator->isBuildNeverBegun(IndexType::fuzzy, a)) << "one of its two files is there";
  coordinator->disableIndex(IndexType::fullText, a);
  EXPECT_FALSE(coordinator->hasFullTextIndex(a));
}

// A source that stops its build at its n-th step: each headword it lists, each article it
// gives, and each progress report the build makes (step(), called by the test's report).
class StoppingSource final : public dict::DictionarySource {
 public:
  StoppingSource(dict::DictionarySourcePtr inner, library::IndexBuildToken& token, std::int64_t stopAt)
      : inner_(std::move(inner)), token_(token), stopAt_(stopAt) {}
  void step() const {
    if (++steps_ == stopAt_) token_.cancel();
  }
  std::int64_t steps() const { return steps_; }

  dict::DictionaryFormat format() const override { return inner_->format(); }
  std::string title() const override { return inner_->title(); }
  std::optional<dict::LanguagePair> languagePair() const override { return inner_->languagePair(); }
  std::size_t headwordCount() const override { return inner_->headwordCount(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    step();
    return inner_->lookupExact(word);
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    return inner_->prefixMatching(prefix, limit);
  }
  std::vector<std::string> allHeadwords() const override { return inner_->allHeadwords(); }
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const override {
    inner_->forEachHeadword(
        [&](std::string_view headword) {
          step();
          visit(headword);
        },
        stop);
  }

 private:
  dict::DictionarySourcePtr inner_;
  library::IndexBuildToken& token_;
  std::int64_t stopAt_;
  mutable std::atomic<std::int64_t> steps_{0};
};

// A build that the program's end stops, at whatever point it has reached, leaves its index due at
// the next start: interrupted (a file that only a build makes usable) or never begun (no file of
// it at all), never a file that passes for a finished one nor a fuzzy index with one of its two
// files. The build that runs to its end leaves it fresh and not due; a fuzzy index one of whose
// two files was removed is due again. Stopped at every early
// step, at steps spread over the whole build, and at each of its last steps.
TEST_F(IndexCoordinatorTest, ABuildStoppedAtAnyPointIsDueAtTheNextStart) {
  const std::filesystem::path url = testing::kDictd / "devil.index";
  const dict::DictionarySourcePtr devil = testing::dictdSource("devil");
  const dict::Uuid a = registry->add(url, devil);
  const std::string key = confirmedKey(a);
  coordinator->enableIndex(IndexType::fuzzy, a);
  coordinator->enableIndex(IndexType::fullText, a);
  const SecondaryIndexStores real = SecondaryIndexStores::library();  // the files as the program judges them
  const library::DefaultIndexBuilds::Options options{400, 200, &pool};
  using Perform = void (*)(const dict::DictionarySource&, const std::optional<std::filesystem::path>&,
                           const std::string&, const library::IndexStorage&, const library::DefaultIndexBuilds::Options&,
                           const library::IndexBuildToken&, const library::ProgressReport&);
  struct Kind {
    IndexType type;
    std::vector<IndexFamily> families;
    Perform perform;
  };
  const Kind kinds[] = {
      {IndexType::fuzzy, {IndexFamily::fuzzy, IndexFamily::phonetic}, &library::DefaultIndexBuilds::performFuzzyBuild},
      {IndexType::fullText, {IndexFamily::fullText}, &library::DefaultIndexBuilds::performFullTextBuild},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(library::rawValue(kind.type));
    // Runs the build from nothing, stopped at step `stopAt` (none: 0); whether it finished. The
    // steps at which it reported progress go to `reports`.
    std::set<std::int64_t> reports;
    std::int64_t total = 0;
    const auto run = [&](std::int64_t stopAt) {
      for (const IndexFamily family : kind.families) library::sqlite::removeDatabaseFiles(storage.url(family, key));
      library::IndexBuildToken token;
      const StoppingSource source(devil, token, stopAt);
      bool finished = true;
      try {
        kind.perform(source, url, key, storage, options, token, [&](const library::IndexingProgress&) {
          source.step();
          reports.insert(source.steps());
        });
      } catch (const base::OperationCancelled&) {
        finished = false;
      }
      total = std::max(total, source.steps());
      return finished;
    };
    ASSERT_TRUE(run(0));
    ASSERT_GT(total, 100);
    // Every report (between batches, and between the fuzzy index's two files) and the step after.
    std::set<std::int64_t> points;
    for (const std::int64_t report : reports) points.insert({report, report + 1});
    for (std::int64_t n = 1; n <= 8; ++n) points.insert(n);
    for (std::int64_t i = 1; i < 40; ++i) points.insert(total * i / 40);
    for (std::int64_t n = total - 8; n <= total; ++n) points.insert(n);
    for (const std::int64_t stopAt : points) {
      if (stopAt > total) continue;
      const bool finished = run(stopAt);
      const bool due = coordinator->isBuildInterrupted(kind.type, a) || coordinator->isBuildNeverBegun(kind.type, a);
      EXPECT_EQ(due, !finished) << "stopped at step " << stopAt << " of " << total;
      if (!finished) continue;
      for (const IndexFamily family : kind.families) {
        EXPECT_EQ(real.isFresh(family, storage.url(family, key), url), std::optional<bool>(true))
            << library::filename(family) << ", stopped at step " << stopAt;
      }
    }
    // A whole index of two files with one of them removed is due again, whichever it was.
    for (const IndexFamily gone : kind.families) {
      if (kind.families.size() < 2) break;
      ASSERT_TRUE(run(0));
      library::sqlite::removeDatabaseFiles(storage.url(gone, key));
      EXPECT_TRUE(coordinator->isBuildInterrupted(kind.type, a)) << library::filename(gone) << " removed";
    }
  }
}

TEST_F(IndexCoordinatorTest, BuildsThatCannotRun) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  // Not loaded: ends at once, without error and without progress, and nothing is kept.
  auto stream = coordinator->buildIndex(dict::Uuid::random());
  Drained drained;
  ASSERT_TRUE(tryDrain(stream, drained));
  EXPECT_EQ(drained.ending, "finished");
  EXPECT_EQ(coordinator->runningBuildCount(), 0u);
  // No index root can be resolved (no usable data folder): the build ends failed, not built.
  {
    const std::string savedData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "relative", 1);
    unsetenv("HOME");
    auto rootless = std::make_shared<FakeRegistry>(library::IndexStorage{});
    rootless->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
    auto orphaned = IndexCoordinator::make(rootless, ui, pool, {gated.handlers(pool), {}});
    Drained result;
    ASSERT_TRUE(tryDrain(orphaned->buildFullTextIndex(rootless->list.front().id()), result));
    EXPECT_EQ(result.ending, "error");
    EXPECT_EQ(gated.started.load(), 0);
    // The key confirmation reads the environment on the pool: let it and the coordinator end
    // before the environment is put back.
    const dict::Uuid rootlessID = rootless->list.front().id();
    EXPECT_TRUE(drive(ui, [&] { return orphaned->isKeyConfirmed(rootlessID); }));
    bool closed = false;
    orphaned->awaitClosed([&] { closed = true; });
    EXPECT_TRUE(drive(ui, [&] { return closed; }));
    savedData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
  }
  // After close: the same immediately finished stream.
  coordinator->close();
  Drained closed;
  ASSERT_TRUE(tryDrain(coordinator->buildIndex(a), closed));
  EXPECT_EQ(closed.ending, "finished");
}

TEST_F(IndexCoordinatorTest, AManagedBuildRelaysProgressAndHoldsTheFolder) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const std::string key = confirmedKey(a);
  auto stream = coordinator->buildFullTextIndex(a);
  EXPECT_TRUE(drive(ui, [&] { return gated.started.load() == 1; }));
  EXPECT_TRUE(library::IndexWriteGate::shared().isHeld(folder(key)));
  // A second build for the same folder waits for the first to let it go.
  auto second = coordinator->buildFuzzyIndex(a);
  testing::driveFor(ui, std::chrono::milliseconds(100));
  EXPECT_EQ(gated.started.load(), 1);
  gated.release();
  const Drained drained = finish(stream);
  EXPECT_EQ(drained.ending, "finished");
  ASSERT_EQ(drained.values.size(), 2u);
  EXPECT_EQ(drained.values.back().processed, 2);
  EXPECT_EQ(finish(second).ending, "finished");
  EXPECT_EQ(gated.started.load(), 2);
  EXPECT_TRUE(std::filesystem::exists(storage.url(IndexFamily::fullText, key)));
  EXPECT_FALSE(library::IndexWriteGate::shared().isHeld(folder(key)));
  EXPECT_EQ(coordinator->runningBuildCount(), 0u);
}

TEST_F(IndexCoordinatorTest, AwaitClosedReturnsOnlyAfterTheGateIsReleased) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const std::string key = confirmedKey(a);
  gated.ignoreCancel = true;  // the format-level build takes its time to stop
  auto stream = coordinator->buildFullTextIndex(a);
  ASSERT_TRUE(drive(ui, [&] { return gated.started.load() == 1; }));
  bool closed = false;
  bool heldAtClose = true;
  coordinator->awaitClosed([&] {
    closed = true;
    heldAtClose = library::IndexWriteGate::shared().isHeld(folder(key));
  });
  testing::driveFor(ui, std::chrono::milliseconds(200));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(library::IndexWriteGate::shared().isHeld(folder(key)));
  gated.release();
  EXPECT_TRUE(drive(ui, [&] { return closed; }));
  EXPECT_FALSE(heldAtClose);
  Drained drained;
  ASSERT_TRUE(tryDrain(stream, drained));  // ended before the coordinator let it go
  // A second close changes nothing and awaitClosed answers at once.
  bool again = false;
  coordinator->awaitClosed([&] { again = true; });
  EXPECT_TRUE(again);
}

class FixedMatcher final : public dict::FuzzyMatcher {
 public:
  explicit FixedMatcher(std::vector<std::string> words) : words_(std::move(words)) {}
  std::vector<std::string> near(std::string_view, int limit) const override {
    std::vector<std::string> result = words_;
    if (result.size() > static_cast<std::size_t>(limit)) result.resize(static_cast<std::size_t>(limit));
    return result;
  }

 private:
  std::vector<std::string> words_;
};

TEST_F(IndexCoordinatorTest, SearchesAcrossDictionariesComeBackTaggedAndInterleaved) {
  const dict::Uuid devil = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const dict::Uuid jargon = registry->add(testing::kDictd / "jargon.index", testing::dictdSource("jargon"));
  const dict::Uuid off = registry->add(testing::kDictd / "freedict-eng-hin.index", testing::dictdSource("freedict-eng-hin"), false);
  // Each dictionary's full-text file answers with its own hits, best first (its own ranks).
  std::map<std::string, FullTextRanking> rows;
  for (const auto& [id, ranking] : std::vector<std::pair<dict::Uuid, FullTextRanking>>{
           {devil, {{{"BORE", 0.5}, {"ABSENT", 2.0}}, 2}},
           {jargon, {{{"hacker", 1.0}, {"no such headword", 1.5}, {"kluge", 2.0}}, 3}},
           {off, {{{"water", 0.1}}, 1}}}) {
    const std::string key = coordinator->indexKey(id);
    touch(storage.url(IndexFamily::fullText, key));
    touch(storage.url(IndexFamily::fuzzy, key));
    rows[storage.url(IndexFamily::fullText, key).string()] = ranking;
  }
  SecondaryIndexStores stores;
  stores.search = [rows](const std::filesystem::path& file, const std::string&, int limit) {
    FullTextRanking ranking = rows.at(file.string());
    if (ranking.hits.size() > static_cast<std::size_t>(limit))
      ranking.hits.resize(static_cast<std::size_t>(limit));
    return std::optional<FullTextRanking>(ranking);
  };
  stores.matcher = [&](IndexFamily, const std::filesystem::path& file) -> std::shared_ptr<const dict::FuzzyMatcher> {
    if (file.string().find(coordinator->indexKey(devil)) != std::string::npos) {
      return std::make_shared<FixedMatcher>(std::vector<std::string>{"bore", "Bored", "lore"});
    }
    return std::make_shared<FixedMatcher>(std::vector<std::string>{"BORE", "bone", "core"});
  };
  auto searcher = IndexCoordinator::make(registry, ui, pool, {std::make_shared<const IndexHandlers>(stores), {}});

  FullTextResults results;
  bool answered = false;
  searcher->fullTextSearch("q", {devil, jargon, off}, 4, [&](FullTextResults result) {
    results = std::move(result);
    answered = true;
  });
  ASSERT_TRUE(drive(ui, [&] { return answered; }));
  // Four hits, one per dictionary and round, each dictionary's best first (the switched-off
  // dictionary is not searched), each looked up in its own dictionary; a headword the look-up
  // does not find adds nothing.
  std::vector<std::pair<std::string, dict::Uuid>> got;
  for (const auto& entry : results.entries) {
    ASSERT_TRUE(entry.sourceID);
    got.emplace_back(entry.headwords.front(), *entry.sourceID);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, dict::Uuid>>{
                     {"bore", devil}, {"hacker", jargon}, {"absent", devil}}));
  EXPECT_EQ(results.shown, 4u);
  EXPECT_EQ(results.total, 5u);
  EXPECT_TRUE(results.cut());

  std::vector<std::string> words;
  answered = false;
  searcher->fuzzyNear("bore", {devil, jargon}, 3, [&](std::vector<std::string> result) {
    words = std::move(result);
    answered = true;
  });
  ASSERT_TRUE(drive(ui, [&] { return answered; }));
  // Merged, one spelling per folded form, nearest first.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words.front(), "bore");

  // A limit of 0 answers at once with nothing.
  answered = false;
  searcher->fullTextSearch(
      "q", {devil}, 0, [&](FullTextResults result) { answered = result.entries.empty() && !result.cut(); });
  EXPECT_TRUE(answered);
  bool closed = false;
  searcher->awaitClosed([&] { closed = true; });
  EXPECT_TRUE(closed);
}

// Real full-text files where one dictionary's bm25 ranks are all better than the other's: many
// short articles about water against a few long ones that mention it once. Every dictionary with
// hits is in the answer, interleaved, and the answer says how many hits there were.
TEST_F(IndexCoordinatorTest, OneDictionarysRanksDoNotCrowdOutAnother) {
  const auto devilSource = testing::dictdSource("devil");
  const auto jargonSource = testing::dictdSource("jargon");
  const dict::Uuid devil = registry->add(testing::kDictd / "devil.index", devilSource);
  const dict::Uuid jargon = registry->add(testing::kDictd / "jargon.index", jargonSource);
  const auto build = [&](const dict::Uuid& id, const std::vector<std::string>& headwords,
                         const std::string& text) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& headword : headwords) entries.emplace_back(headword, text);
    const auto file = storage.ensuredURL(IndexFamily::fullText, coordinator->indexKey(id));
    library::FullTextIndexStore(file).build(entries, std::nullopt, std::string("dictd"), std::nullopt, {});
  };
  // The first headwords each dictionary finds again, one per folded form.
  const auto headwords = [](const dict::DictionarySource& source, std::size_t count) {
    std::vector<std::string> words;
    std::set<std::string> folded;
    for (const std::string& word : source.allHeadwords()) {
      if (words.size() == count) break;
      if (!source.lookupExact(word).empty() && folded.insert(text::fold(word)).second) words.push_back(word);
    }
    EXPECT_EQ(words.size(), count);
    return words;
  };
  const std::vector<std::string> devilWords = headwords(*devilSource, 30);
  const std::vector<std::string> jargonWords = headwords(*jargonSource, 3);
  build(devil, devilWords, "water water");
  std::string longText;
  for (int i = 0; i < 60; ++i) longText += "word" + std::to_string(i) + " ";
  build(jargon, jargonWords, longText + "water");

  const auto search = [&](int limit) {
    FullTextResults results;
    bool answered = false;
    auto searcher = IndexCoordinator::make(registry, ui, pool, {std::make_shared<const IndexHandlers>(), {}});
    searcher->fullTextSearch("water", {devil, jargon}, limit, [&](FullTextResults result) {
      results = std::move(result);
      answered = true;
    });
    EXPECT_TRUE(drive(ui, [&] { return answered; }));
    bool closed = false;
    searcher->awaitClosed([&] { closed = true; });
    EXPECT_TRUE(drive(ui, [&] { return closed; }));
    return results;
  };
  const FullTextResults cut = search(8);
  std::vector<dict::Uuid> from;
  for (const auto& entry : cut.entries) {
    ASSERT_TRUE(entry.sourceID);
    if (from.empty() || from.back() != *entry.sourceID) from.push_back(*entry.sourceID);
  }
  // Taken in turns while both have hits (each hit's entries together), then the rest of the
  // devil's.
  ASSERT_GE(from.size(), 6u);
  EXPECT_EQ(std::vector<dict::Uuid>(from.begin(), from.begin() + 6),
            (std::vector<dict::Uuid>{devil, jargon, devil, jargon, devil, jargon}));
  EXPECT_EQ(from.back(), devil);
  EXPECT_EQ(cut.shown, 8u);
  EXPECT_EQ(cut.total, 33u);
  EXPECT_TRUE(cut.cut());

  const FullTextResults whole = search(200);
  EXPECT_EQ(whole.shown, 33u);
  EXPECT_EQ(whole.total, 33u);
  EXPECT_FALSE(whole.cut());
}

class IndexInventoryTest : public IndexCoordinatorTest {
 protected:
  std::shared_ptr<library::LibraryStore> store = std::shared_ptr<library::LibraryStore>(library::LibraryStore::inMemory());
  void registerAll() {
    for (const auto& d : registry->list) {
      library::RegisteredDictionaryRecord record;
      record.id = library::upperCaseText(d.id());
      record.mainPath = d.sourceURL() ? d.sourceURL()->string() : std::string("/none/") + record.id;
      record.format = "dictd";
      store->upsert(record);
    }
    registry->registryStore = store;
  }
  IndexInventory inventoryOf(IndexInventoryService& service) {
    IndexInventory result;
    bool done = false;
    service.indexInventory([&](IndexInventory inventory) {
      result = std::move(inventory);
      done = true;
    });
    EXPECT_TRUE(drive(ui, [&] { return done; }));
    return result;
  }
  ReclaimResult reclaim(IndexInventoryService& service) {
    ReclaimResult result;
    bool done = false;
    service.reclaimOrphanIndexes([&](ReclaimResult r) {
      result = std::move(r);
      done = true;
    });
    EXPECT_TRUE(drive(ui, [&] { return done; }));
    return result;
  }
};

TEST_F(IndexInventoryTest, APlantedOrphanAndOnlyItIsReclaimed) {
  const dict::Uuid a = registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  const dict::Uuid unbuilt = registry->add(testing::kDictd / "jargon.index", testing::dictdSource("jargon"));
  const std::string used = coordinator->indexKey(a);
  touch(storage.url(IndexFamily::body, used), 2000);
  touch(storage.url(IndexFamily::body, used).string() + "-shm", 7);
  touch(storage.url(IndexFamily::fuzzy, "10-orphan"), 30);
  touch(storage.url(IndexFamily::fuzzy, "10-orphan").string() + "-wal", 1000);
  touch(storage.directoryURLForKey("10-notes") / "notes.txt", 5);
  registerAll();
  int changes = 0;
  registry->setOnChange([&] { ++changes; });
  IndexInventoryService service(*coordinator, ui, pool, [&] { return !coordinator->isClosed(); });

  const IndexInventory inventory = inventoryOf(service);
  ASSERT_EQ(inventory.entries.size(), 3u);  // used, orphan, and the unbuilt dictionary's key
  EXPECT_EQ(inventory.entries[0].key, used);
  EXPECT_EQ(inventory.entries[0].bytes, 2007);
  EXPECT_EQ(inventory.entries[0].referencingDictIDs, std::vector<dict::Uuid>{a});
  EXPECT_EQ(inventory.entries[1].key, "10-orphan");
  EXPECT_EQ(inventory.entries[1].bytes, 1030);  // the write-ahead log holds index space too
  EXPECT_EQ(inventory.entries[1].families, (std::map<IndexFamily, std::int64_t>{{IndexFamily::fuzzy, 1030}}));
  EXPECT_EQ(inventory.entries[2].bytes, 0);
  EXPECT_EQ(inventory.entries[2].referencingDictIDs, std::vector<dict::Uuid>{unbuilt});
  EXPECT_EQ(inventory.totalBytes(), 3037);
  EXPECT_EQ(inventory.orphanBytes(), 1030);
  EXPECT_EQ(service.indexBytes(a), 2007);

  const ReclaimResult reclaimed = reclaim(service);
  EXPECT_EQ(reclaimed.keys, std::vector<std::string>{"10-orphan"});
  EXPECT_EQ(reclaimed.bytes, 1030);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(std::filesystem::exists(storage.directoryURLForKey("10-orphan")));
  EXPECT_TRUE(std::filesystem::exists(storage.url(IndexFamily::body, used)));
  EXPECT_TRUE(std::filesystem::exists(storage.directoryURLForKey("10-notes") / "notes.txt"));
  // Nothing left to reclaim: no keys, no change hook.
  EXPECT_TRUE(reclaim(service).keys.empty());
  EXPECT_EQ(changes, 1);
}

// Opening snapshots are part of the storage: those of a dictionary no longer in the library (or
// whose header cannot be read) are orphans and reclaimed; those of a library dictionary — the
// dictd .index itself, the .idx beside a StarDict .ifo, any file of its name in its folder —
// are kept.
TEST_F(IndexInventoryTest, OrphanOpeningSnapshotsAndOnlyThemAreReclaimed) {
  const auto devil = testing::kDictd / "devil.index";
  registry->add(devil, testing::dictdSource("devil"));
  registry->add("/dicts/x.ifo", testing::dictdSource("devil"));
  registerAll();
  const library::OpeningCacheFolder openings(storage.openingsDirectory());
  const dict::FileStamp stamp{1, 2, 3, 4, 5};
  openings.store(stamp, devil, "dictd-1", std::string(100, 'd'));
  openings.store(stamp, "/dicts/x.idx", "stardict-1", std::string(100, 'x'));
  openings.store(stamp, "/dicts/x.syn.dz", "stardict-1", std::string(10, 'y'));
  openings.store(stamp, "/dicts/removed.index", "dictd-1", std::string(100, 'r'));
  touch(storage.openingsDirectory() / "0123456789abcdef0123456789abcdef.open", 50);  // no header
  IndexInventoryService service(*coordinator, ui, pool, [&] { return !coordinator->isClosed(); });

  const IndexInventory inventory = inventoryOf(service);
  EXPECT_EQ(inventory.openings.files, 5);
  ASSERT_EQ(inventory.openings.orphanFiles.size(), 2u);
  EXPECT_GT(inventory.openings.orphanBytes, 150);
  const ReclaimResult reclaimed = reclaim(service);
  EXPECT_TRUE(reclaimed.keys.empty());
  EXPECT_EQ(reclaimed.snapshotFiles, 2);
  EXPECT_EQ(reclaimed.snapshotBytes, inventory.openings.orphanBytes);
  EXPECT_TRUE(std::filesystem::exists(openings.fileFor(devil, "dictd-1")));
  EXPECT_TRUE(std::filesystem::exists(openings.fileFor("/dicts/x.idx", "stardict-1")));
  EXPECT_TRUE(std::filesystem::exists(openings.fileFor("/dicts/x.syn.dz", "stardict-1")));
  EXPECT_FALSE(std::filesystem::exists(openings.fileFor("/dicts/removed.index", "dictd-1")));
  EXPECT_EQ(inventoryOf(service).openings.files, 3);
}

TEST_F(IndexInventoryTest, ReclaimDeletesNothingUnlessItIsSafe) {
  registry->add(testing::kDictd / "devil.index", testing::dictdSource("devil"));
  touch(storage.url(IndexFamily::body, "10-orphan"), 10);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool active;
  };
  const std::vector<Case> cases = {
      {"the registry was never read (no store)", [&] { registry->registryStore = nullptr; }, true},
      {"a registered dictionary is not loaded",
       [&] {
         registerAll();
         library::RegisteredDictionaryRecord missing;
         missing.id = library::upperCaseText(dict::Uuid::random());
         missing.mainPath = "/gone";
         missing.format = "dictd";
         store->upsert(missing);
       },
       true},
      {"the reader is no longer active", [&] { registerAll(); }, false},
      {"the folder is being written",
       [&] {
         store = std::shared_ptr<library::LibraryStore>(library::LibraryStore::inMemory());
         registerAll();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    IndexInventoryService service(*coordinator, ui, pool, [&] { return c.active; });
    std::optional<library::IndexWriteGate::Grant> writing;
    if (std::string(c.name) == "the folder is being written") {
      writing = library::IndexWriteGate::shared().acquireBlocking(folder("10-orphan"));
    }
    const ReclaimResult result = reclaim(service);
    EXPECT_TRUE(result.keys.empty());
    EXPECT_EQ(result.bytes, 0);
    EXPECT_TRUE(std::filesystem::exists(storage.url(IndexFamily::body, "10-orphan")));
  }
}

}  // namespace
}  // namespace tarnwick::indexing
