// Loading, restoring and adding through a loader whose files finish when the test says so; the
// diagnostic events, the generation token, stale index-backed loads and the metadata backfill.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "indexes/index_storage.h"
#include "manager_fixtures.h"
#include "temp_dir.h"
#include "wait_limit.h"

namespace tarnwick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Stage = library::DictionaryOperationEvent::Stage;
using testing::ManagerHarness;

// A loader whose loads wait until the test releases their file (or everything). A file whose name
// begins with "bad" fails as an unknown type; a request with indexing on gives an index-backed
// source. It records the requests, how many ran at once and the most that did.
class GatedLoader {
 public:
  manager::Loader loader() {
    return [this](const library::LoadSpec& request, const library::IndexStorage&, const dict::OpenContext& context) {
      const std::string name = request.url.filename().string();
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        maxRunning_ = std::max(maxRunning_, ++running_);
        changed_.notify_all();
        // A stop request does not notify: look at it every few milliseconds.
        while (!changed_.wait_for(lock, std::chrono::milliseconds(5),
                                  [&] { return releaseAll_ || released_.contains(name) || context.cancelled(); })) {
        }
        --running_;
      }
      context.throwIfCancelled();
      if (name.starts_with("bad")) throw library::DictionaryLoadError::unknownFileType("bad", request.url);
      return library::LoadResult{
          std::make_shared<testing::PlainSource>(request.url.stem().string(), std::vector<std::string>{"a", "b", "c"},
                                                 request.indexingEnabled),
          {}};
    };
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    released_.insert(name);
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    releaseAll_ = true;
    changed_.notify_all();
  }
  // Blocks until `count` loads have started.
  void waitForStarts(std::size_t count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, tarnwick::testing::kWaitLimit, [&] { return requests_.size() >= count; }));
  }
  std::vector<library::LoadSpec> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int maxRunning() {
    std::lock_guard lock(mutex_);
    return maxRunning_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> released_;
  bool releaseAll_ = false;
  int running_ = 0;
  int maxRunning_ = 0;
  std::vector<library::LoadSpec> requests_;
};

struct LoadingHarness : ManagerHarness {
  testing::TempDir dir;
  GatedLoader gate;
  explicit LoadingHarness(bool withStore = true) : ManagerHarness(withStore) {
    manager->setLoader(gate.loader());
    manager->setIndexStorage(dir.path() / "indexes");
  }
  std::filesystem::path file(const std::string& name, const std::string& content = "content") {
    const auto path = dir / name;
    std::ofstream(path) << content << name;
    return path;
  }
  // Registers the named files in this order and returns their identifiers.
  std::vector<dict::Uuid> registerFiles(const std::vector<std::string>& names, bool indexing = false) {
    std::vector<dict::Uuid> ids;
    for (const auto& name : names) {
      ids.push_back(dict::Uuid::random());
      auto record = testing::recordFor(file(name), static_cast<std::int64_t>(ids.size() - 1), ids.back());
      record.indexingEnabled = indexing;
      store->real().upsert(record);
    }
    return ids;
  }
  std::size_t count(Stage stage) const { return static_cast<std::size_t>(std::count(events.begin(), events.end(), stage)); }
};

TEST(ManagerRestore, KeepsTheStoredOrderWhateverOrderFilesFinishIn) {
  LoadingHarness lib;
  lib.manager->setRestoreParallelism(3);
  lib.registerFiles({"first.dsl", "second.dsl", "third.dsl"});
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.waitForStarts(3);
  for (const char* name : {"third.dsl", "first.dsl", "second.dsl"}) {
    const std::size_t before = lib.count(Stage::completed);
    lib.gate.release(name);
    lib.runUntil([&] { return lib.count(Stage::completed) > before; });
  }
  lib.runUntil([&] { return finished; });
  EXPECT_THAT(lib.titles(), ElementsAre("first", "second", "third"));
  EXPECT_EQ(lib.count(Stage::started), 3u);
  EXPECT_EQ(lib.count(Stage::completed), 3u);
  EXPECT_EQ(lib.changes, 3);  // after appending, after the restore batch, after the groups
  EXPECT_THAT(lib.manager->sessionAddedIDs(), IsEmpty());
  EXPECT_THAT(lib.manager->unavailableRegistrations(), IsEmpty());
}

TEST(ManagerRestore, ParsesWithBoundedParallelismAndKeepsOrder) {
  LoadingHarness lib;
  lib.manager->setRestoreParallelism(2);
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("d" + std::to_string(i) + ".dsl");
  lib.registerFiles(names);
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.waitForStarts(2);
  // The pool has four threads: a third load would have started by now if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lib.gate.requests().size(), 2u);
  lib.gate.releaseAll();
  lib.runUntil([&] { return finished; });
  EXPECT_LE(lib.gate.maxRunning(), 2);
  EXPECT_EQ(lib.gate.requests().size(), names.size());
  std::vector<std::string> expected;
  for (const auto& n : names) expected.push_back(n.substr(0, n.size() - 4));
  EXPECT_EQ(lib.titles(), expected);
}

TEST(ManagerRestore, MissingFailedAndUnregisteredFilesAndWhyTheyAreUnavailable) {
  LoadingHarness lib;
  const auto ids = lib.registerFiles({"good.dsl", "bad.dsl", "gone.dsl", "dropped.dsl", "also.dsl"});
  std::filesystem::remove(lib.dir / "gone.dsl");
  auto notAnId = testing::recordFor(lib.file("odd.dsl"), 9);
  notAnId.id = "no-uuid";
  lib.store->real().upsert(notAnId);
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.waitForStarts(4);  // not the missing file, not the record without an identifier
  // Restoring dictionaries are not listed as unavailable; the missing one is.
  std::vector<std::string> unavailable;
  for (const auto& r : lib.manager->unavailableRegistrations()) unavailable.push_back(r.id);
  EXPECT_THAT(unavailable, ElementsAre(library::upperCaseText(ids[2]), "no-uuid"));
  // Removed from the registry while its file loads: not appended.
  lib.store->real().remove(library::upperCaseText(ids[3]));
  lib.gate.releaseAll();
  lib.runUntil([&] { return finished; });
  EXPECT_THAT(lib.titles(), ElementsAre("good", "also"));
  EXPECT_EQ(lib.count(Stage::started), 4u);
  EXPECT_EQ(lib.count(Stage::failed), 1u);
  EXPECT_EQ(lib.count(Stage::completed), 3u);
  EXPECT_EQ(lib.store->real().registered().size(), 5u);  // nothing removed by the restore
  // Each registration that could not be loaded says why, with its kind and file; the loaded ones
  // say nothing.
  const struct {
    dict::Uuid id;
    std::string reason;
    manager::UnavailableKind kind;
  } reasons[] = {{ids[0], "", {}},
                 {ids[1], "bad.dsl: ", manager::UnavailableKind::unsupportedFormat},
                 {ids[2], "gone.dsl: no such file", manager::UnavailableKind::missingFile},
                 {ids[4], "", {}}};
  for (const auto& [id, reason, kind] : reasons) {
    const auto failure = lib.manager->loadFailure(library::upperCaseText(id));
    const auto why = lib.manager->loadFailureReason(library::upperCaseText(id));
    EXPECT_EQ(failure.has_value(), !reason.empty()) << reason;
    EXPECT_EQ(why.has_value(), !reason.empty()) << reason;
    if (failure && why) {
      EXPECT_TRUE(failure->starts_with(reason) && failure->size() > 10) << *failure;
      EXPECT_EQ(why->line, *failure);
      EXPECT_EQ(manager::unavailableKindName(why->kind), manager::unavailableKindName(kind)) << *failure;
      EXPECT_EQ(why->file.filename(), reason.substr(0, reason.find(':')));
    }
  }

  // The backfill covers the two loaded dictionaries only.
  lib.settleBackfill();
  EXPECT_EQ(lib.store->count("updateMetadata"), 2u);
  for (const auto& record : lib.store->real().registered()) {
    const bool loaded = record.id == library::upperCaseText(ids[0]) || record.id == library::upperCaseText(ids[4]);
    EXPECT_EQ(record.title.has_value(), loaded) << record.mainPath;
    if (!loaded) continue;
    EXPECT_EQ(record.headwordCount, 3);
    EXPECT_EQ(record.fileSize, static_cast<std::int64_t>(std::filesystem::file_size(record.mainPath)));
    EXPECT_TRUE(record.fileMtime.has_value());
  }
}

// A start backfills only the records whose stored metadata is missing or whose file changed
// since: the rest keep what was stored (a count over an index is not repeated at every start).
TEST(ManagerRestore, BackfillsOnlyRecordsWhoseFileChanged) {
  LoadingHarness lib;
  const auto ids = lib.registerFiles({"kept.dsl", "changed.dsl", "new.dsl"});
  for (int i = 0; i < 2; ++i) {
    const auto path = lib.dir / (i == 0 ? "kept.dsl" : "changed.dsl");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    const auto modified = library::truncateToMilliseconds(
        library::StoredTime(std::chrono::duration_cast<library::StoredTime::duration>(since)));
    // The second record was stored for another size of its file.
    lib.store->real().updateMetadata(library::upperCaseText(ids[static_cast<std::size_t>(i)]), "stored",
                                     static_cast<std::int64_t>(info.st_size) + i, modified, 7);
  }
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.releaseAll();
  lib.runUntil([&] { return finished; });
  lib.settleBackfill();
  EXPECT_EQ(lib.store->count("updateMetadata"), 2u) << "the changed and the new record";
  const auto records = lib.store->real().registered();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].title, "stored");
  EXPECT_EQ(records[0].headwordCount, 7);
  EXPECT_NE(records[1].title, "stored");
  EXPECT_TRUE(records[2].title.has_value());
}

TEST(ManagerRestore, ClosingWhileFilesParseKeepsNothingAndReportsNoEnd) {
  LoadingHarness lib;
  lib.registerFiles({"one.dsl", "two.dsl"});
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.waitForStarts(2);
  lib.manager->close();
  lib.gate.releaseAll();
  lib.runUntil([&] { return finished; });
  EXPECT_THAT(lib.manager->dictionaries(), IsEmpty());
  EXPECT_THAT(lib.events, ElementsAre(Stage::started, Stage::started));
  EXPECT_EQ(lib.manager->runningMetadataBatches(), 0u);
  EXPECT_EQ(lib.store->count("updateMetadata"), 0u);
}

TEST(ManagerRestore, ANewGenerationDropsLoadsOfTheOldOne) {
  LoadingHarness lib;
  lib.registerFiles({"one.dsl"});
  bool finished = false;
  lib.manager->restore({}, [&] { finished = true; });
  lib.gate.waitForStarts(1);
  lib.manager->removeAll();  // the running load is asked to stop
  lib.runUntil([&] { return finished; });
  EXPECT_THAT(lib.manager->dictionaries(), IsEmpty());
  EXPECT_THAT(lib.events, ElementsAre(Stage::started));
}

TEST(ManagerRestore, LoadsFromTheConfirmedKey) {
  LoadingHarness lib;
  const auto ids = lib.registerFiles({"mine.dsl", "plain.dsl"});
  // Another file's index holds the base key of mine.dsl: the coordinator confirmed "-2".
  const auto base = library::IndexKey::deriveForSourceAt(lib.dir / "mine.dsl");
  ASSERT_TRUE(base);
  lib.indexing->keys[ids[0]] = *base + "-2";
  lib.gate.releaseAll();
  lib.restore();
  // The two loads run in parallel, so they may start in either order.
  std::map<dict::Uuid, std::string> keys;
  for (const auto& request : lib.gate.requests()) keys[request.id] = request.indexKey;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[ids[0]], *base + "-2");
  EXPECT_EQ(keys[ids[1]], library::IndexKey::deriveForSourceAt(lib.dir / "plain.dsl"));
}

TEST(ManagerRestore, StaleIndexBackedLoadsAreReloadedFromTheirFile) {
  struct Case {
    const char* name;
    bool bodyFile;       // the body index file exists when the load ends
    bool epochChanges;   // its deletion epoch moves while the file loads
    bool stale;
  };
  const Case cases[] = {
      {"fresh", true, false, false},
      {"body file gone", false, false, true},
      {"deleted and rebuilt meanwhile", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadingHarness lib;
    const auto ids = lib.registerFiles({"indexed.dsl"}, true);
    const auto key = *library::IndexKey::deriveForSourceAt(lib.dir / "indexed.dsl");
    if (c.bodyFile) {
      const auto body = library::IndexStorage(lib.dir / "indexes").ensuredURL(library::IndexFamily::body, key);
      std::ofstream(body) << "x";
    }
    bool finished = false;
    lib.manager->restore({}, [&] { finished = true; });
    lib.gate.waitForStarts(1);
    if (c.epochChanges) lib.indexing->epochs[key] = {dict::Uuid::random(), std::nullopt};
    lib.gate.releaseAll();
    lib.runUntil([&] { return finished; });
    ASSERT_EQ(lib.manager->dictionaries().size(), 1u);
    const auto& loaded = lib.manager->dictionaries()[0];
    EXPECT_EQ(loaded.isIndexBacked(), !c.stale);
    EXPECT_EQ(loaded.indexingEnabled, !c.stale);
    EXPECT_EQ(lib.store->real().registered()[0].indexingEnabled, !c.stale);
    EXPECT_EQ(lib.count(Stage::started), c.stale ? 2u : 1u);
    EXPECT_EQ(lib.count(Stage::completed), c.stale ? 2u : 1u);
    if (c.stale) {
      EXPECT_FALSE(lib.gate.requests().back().indexingEnabled);
    }
    (void)ids;
  }
}

TEST(ManagerRestore, SeedsAnEmptyRegistry) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  lib.restore();
  EXPECT_EQ(lib.store->count("insertAll"), 1u);  // also with no seeds
  EXPECT_EQ(lib.changes, 3);

  LoadingHarness seeded;
  seeded.gate.releaseAll();
  const auto group = dict::Uuid::random();
  seeded.store->real().upsertGroup({library::upperCaseText(group), "kept", 0});
  seeded.restore({seeded.file("a.dsl"), seeded.file("bad.unknownext")});
  const auto records = seeded.store->real().registered();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].format, "dsl");  // unrecognised: registered as DSL, then fails to load
  EXPECT_EQ(records[1].sortOrder, 1);
  EXPECT_TRUE(records[0].enabled);
  EXPECT_TRUE(records[0].bodyEnabled);
  EXPECT_FALSE(records[0].indexingEnabled);
  EXPECT_THAT(seeded.titles(), ElementsAre("a"));
  EXPECT_EQ(seeded.count(Stage::failed), 1u);
  ASSERT_EQ(seeded.manager->groups().size(), 1u);
}

TEST(ManagerRestore, AnUnreadableRegistryLoadsNothingAndIsLetGo) {
  // Unreadable at the first read, or only when the loaded files are checked against it: either
  // way nothing is loaded and the store is let go, so the start fails (never a library of
  // unavailable dictionaries that answers nothing).
  for (const char* failing : {"isEmpty", "registered"}) {
    LoadingHarness lib;
    lib.gate.releaseAll();
    lib.registerFiles({"one.dsl"});
    lib.store->real().upsertGroup({library::upperCaseText(dict::Uuid::random()), "never loaded", 0});
    lib.store->failing = {failing};
    lib.restore({lib.file("a.dsl"), lib.file("b.dsl")});
    EXPECT_THAT(lib.titles(), IsEmpty()) << failing;
    EXPECT_THAT(lib.manager->groups(), IsEmpty());
    EXPECT_EQ(lib.manager->store(), nullptr) << failing;
  }
}

TEST(ManagerAdd, AFileTheRegistryDoesNotTakeIsNotAdded) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  lib.registerFiles({"one.dsl"});
  lib.restore();
  lib.settleBackfill();
  lib.changes = 0;
  lib.store->failing = {"upsert"};
  const auto error = lib.loadFile(lib.file("two.dsl"));
  ASSERT_NE(error, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (const base::Error& e) {
    EXPECT_NE(std::string(e.what()).find("the dictionary registry could not be saved"), std::string::npos) << e.what();
  }
  EXPECT_THAT(lib.titles(), ElementsAre("one"));
  EXPECT_THAT(lib.manager->sessionAddedIDs(), IsEmpty());
  EXPECT_EQ(lib.changes, 0);
  // Once the registry takes writes again the same file is added.
  lib.store->failing.clear();
  EXPECT_EQ(lib.loadFile(lib.file("two.dsl")), nullptr);
  EXPECT_THAT(lib.titles(), ElementsAre("one", "two"));
  EXPECT_EQ(lib.store->real().registered().size(), 2u);
}

TEST(ManagerAdd, LoadFileAppendsRegistersAndBackfills) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  lib.registerFiles({"one.dsl", "two.dsl", "three.dsl"});
  lib.restore();
  lib.settleBackfill();
  lib.events.clear();
  const auto added = lib.file("fourth.dsl");
  EXPECT_EQ(lib.loadFile(added), nullptr);
  EXPECT_THAT(lib.titles(), ElementsAre("one", "two", "three", "fourth"));
  const auto id = lib.manager->dictionaries().back().id();
  EXPECT_TRUE(lib.manager->sessionAddedIDs().contains(id));
  EXPECT_THAT(lib.events, ElementsAre(Stage::started, Stage::completed));
  lib.settleBackfill();
  const auto record = lib.store->real().registered().back();
  EXPECT_EQ(record.id, library::upperCaseText(id));
  EXPECT_EQ(record.sortOrder, 3);
  EXPECT_EQ(record.format, "dsl");
  EXPECT_EQ(record.title, "fourth");
  EXPECT_EQ(record.headwordCount, 3);
  EXPECT_EQ(record.fileSize, static_cast<std::int64_t>(std::filesystem::file_size(added)));

  // The same file again, also spelled another way: nothing happens, no event.
  lib.events.clear();
  EXPECT_EQ(lib.loadFile(lib.dir.path() / "." / "sub" / ".." / "fourth.dsl"), nullptr);
  EXPECT_EQ(lib.manager->dictionaries().size(), 4u);
  EXPECT_THAT(lib.events, IsEmpty());

  // An unknown format reaches the caller; library and registry unchanged.
  const auto error = lib.loadFile(lib.file("bad.dsl"));
  ASSERT_NE(error, nullptr);
  EXPECT_THROW(std::rethrow_exception(error), library::DictionaryLoadError);
  EXPECT_EQ(lib.manager->dictionaries().size(), 4u);
  EXPECT_EQ(lib.store->real().registered().size(), 4u);
}

TEST(ManagerAdd, TheSameFileTwiceAtOnceIsAddedOnce) {
  LoadingHarness lib;
  const auto path = lib.file("twice.dsl");
  int finished = 0;
  lib.manager->loadFile(path, [&](std::exception_ptr e) { finished += e ? 100 : 1; });
  lib.manager->loadFile(path, [&](std::exception_ptr e) { finished += e ? 100 : 1; });
  lib.gate.waitForStarts(2);
  lib.gate.releaseAll();
  lib.runUntil([&] { return finished == 2; });
  EXPECT_EQ(lib.manager->dictionaries().size(), 1u);
  EXPECT_EQ(lib.store->real().registered().size(), 1u);
}

TEST(ManagerAdd, LoadFilesGoesOnPastAFailure) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  std::optional<std::vector<std::string>> lines;
  lib.manager->loadFiles({lib.file("a.dsl"), lib.file("bad.dsl"), lib.file("b.dsl")}, [&](auto l) { lines = l; });
  lib.runUntil([&] { return lines.has_value(); });
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_TRUE(lines->at(0).starts_with("bad.dsl: ")) << lines->at(0);
  EXPECT_THAT(lib.titles(), ElementsAre("a", "b"));
  const auto records = lib.store->real().registered();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sortOrder, 0);
  EXPECT_EQ(records[1].sortOrder, 1);
}

TEST(ManagerAdd, WithoutAStoreNothingIsRegisteredOrBackfilled) {
  LoadingHarness lib(false);
  lib.gate.releaseAll();
  EXPECT_EQ(lib.loadFile(lib.file("a.dsl")), nullptr);
  EXPECT_EQ(lib.manager->dictionaries().size(), 1u);
  EXPECT_EQ(lib.manager->runningMetadataBatches(), 0u);
  lib.restore({lib.file("b.dsl")});  // no store: the seeds are loaded as added files
  EXPECT_THAT(lib.titles(), ElementsAre("a", "b"));
}

TEST(ManagerBackfill, AVanishedFileKeepsTitleAndCountWithoutSizeAndTime) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  lib.registerFiles({"stays.dsl", "vanishes.dsl"});
  // The loaded sources are kept, the file goes before the batch reads it.
  lib.manager->setLoader([&, inner = lib.gate.loader()](const library::LoadSpec& r, const library::IndexStorage& s,
                                                         const dict::OpenContext& c) {
    auto result = inner(r, s, c);
    if (r.url.filename() == "vanishes.dsl") std::filesystem::remove(r.url);
    return result;
  });
  lib.restore();
  lib.settleBackfill();
  const auto records = lib.store->real().registered();
  EXPECT_TRUE(records[0].fileSize.has_value());
  EXPECT_EQ(records[1].title, "vanishes");
  EXPECT_EQ(records[1].headwordCount, 3);
  EXPECT_FALSE(records[1].fileSize.has_value());
  EXPECT_FALSE(records[1].fileMtime.has_value());
}

TEST(ManagerLoad, DuplicatePathsAmongTheSpecsLoadOnce) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  const auto path = lib.file("one.dsl");
  lib.store->real().upsert(testing::recordFor(path, 0));
  lib.store->real().upsert(testing::recordFor(lib.dir.path() / "x" / ".." / "one.dsl", 1));
  lib.restore();
  EXPECT_EQ(lib.gate.requests().size(), 1u);
  EXPECT_EQ(lib.manager->dictionaries().size(), 1u);
  // Restoring again: everything is loaded already, nothing starts, the hook still runs.
  lib.changes = 0;
  lib.restore();
  EXPECT_EQ(lib.gate.requests().size(), 1u);
  EXPECT_EQ(lib.changes, 3);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A registered file that could not be loaded and is added again reuses its record: the same
// identifier and switches, one record for the path, gone from the unavailable list.
TEST(ManagerAdd, ReAddingAnUnavailableRegistrationReusesItsRecord) {
  LoadingHarness lib;
  lib.gate.releaseAll();
  const auto path = lib.dir / "back.dsl";
  const auto id = dict::Uuid::random();
  auto record = testing::recordFor(path, 0, id);
  record.enabled = false;
  lib.store->real().upsert(record);
  lib.restore();
  ASSERT_EQ(lib.manager->unavailableRegistrations().size(), 1u);
  lib.file("back.dsl");
  EXPECT_EQ(lib.loadFile(lib.dir / "sub" / ".." / "back.dsl"), nullptr);
  ASSERT_EQ(lib.manager->dictionaries().size(), 1u);
  EXPECT_EQ(lib.manager->dictionaries()[0].id(), id);
  EXPECT_FALSE(lib.manager->dictionaries()[0].enabled);
  EXPECT_EQ(lib.store->real().registered().size(), 1u);
  EXPECT_TRUE(lib.manager->unavailableRegistrations().empty());
}

}  // namespace
}  // namespace tarnwick
