// Index orchestration end to end over Debian's dictd dictionaries: a real dictionary manager with
// its index coordinator (made by makeIndexCoordinatorFactory, the library's real stores) and the
// indexing service with 2 workers, on a manual UI executor and a real task pool, writing under a
// temporary index root. Builds, removals racing builds, orphan reclaim, shutdown, and the
// cross-dictionary searches over the files the builds wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dict/dictionary_aggregator.h"
#include "fuzzy/edit_distance.h"
#include "indexing/index_coordinator.h"
#include "indexing/index_inventory.h"
#include "indexing/indexing_service.h"
#include "indexes/checkpointed_build.h"
#include "indexes/full_text_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexes/index_write_gate.h"
#include "library/library_store.h"
#include "manager/dictionary_manager.h"
#include "runtime/manual_executor.h"
#include "indexing_fixtures.h"
#include "temp_dir.h"
#include "text/fold.h"

namespace tarnwick::indexing {
namespace {

using library::IndexFamily;
using library::IndexType;
using Stage = library::DictionaryOperationEvent::Stage;

const std::filesystem::path kDictd = "/usr/share/dictd";
constexpr IndexType kAllTypes[] = {IndexType::body, IndexType::fuzzy, IndexType::fullText};

class IndexingIntegrationTest : public ::testing::Test {
 protected:
  tarnwick::testing::TempDir dir;
  std::filesystem::path root = dir.path() / "root";
  library::IndexStorage storage{root};
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{4};
  std::shared_ptr<library::LibraryStore> store = std::shared_ptr<library::LibraryStore>(library::LibraryStore::inMemory());
  std::shared_ptr<IndexCoordinator> coordinator;
  std::shared_ptr<manager::DictionaryManager> manager;
  std::shared_ptr<IndexingService> service;
  runtime::Channel<IndexingService::Snapshot> updates;

  // What the test saw while driving the executor.
  std::size_t mostActive = 0;         // dictionaries with a worker, in any snapshot
  std::size_t mostJobs = 0;           // workers, in any snapshot
  std::size_t mostManagedBuilds = 0;  // the coordinator's managed builds, sampled between steps
  std::vector<std::string> summaries;
  std::vector<library::DictionaryOperationEvent> events;

  void SetUp() override { startUp(); }
  void TearDown() override { shutDown(); }

  // A start of the library over the same registry and index root, as the program's next start.
  void startUp() {
    manager = manager::DictionaryManager::create(
        ui, pool, store,
        makeIndexCoordinatorFactory(ui, pool, {}, [this](const std::shared_ptr<IndexCoordinator>& made) {
          coordinator = made;
        }));
    manager->setIndexStorage(root);
    manager->indexing();
    ASSERT_TRUE(coordinator);
    service = IndexingService::make(ui, coordinator);
    service->setMaxWorkers(2);
    service->onDiagnostic = [this](const library::DictionaryOperationEvent& event) { events.push_back(event); };
    updates = service->updates();
  }

  void shutDown() {
    bool stopped = false;
    service->awaitStopped([&] { stopped = true; });
    EXPECT_TRUE(drive([&] { return stopped; }));
    bool closed = false;
    coordinator->awaitClosed([&] { closed = true; });
    EXPECT_TRUE(drive([&] { return closed; }));
    manager->close();
    ui.runUntilIdle();
    service.reset();
    coordinator.reset();
    manager.reset();
    ui.runUntilIdle();
  }

  void observe() {
    while (auto snapshot = updates.tryReceive()) {
      mostActive = std::max(mostActive, snapshot->active.size());
      mostJobs = std::max(mostJobs, snapshot->jobs.size());
      if (snapshot->summary) summaries.push_back(*snapshot->summary);
    }
    mostManagedBuilds = std::max(mostManagedBuilds, coordinator->runningBuildCount());
  }

  // Runs the executor (its clock moving on for the coordinator's progress relays) until `done`;
  // the real-time limit is generous for a ThreadSanitizer build.
  bool drive(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ui.runUntilIdle();
      observe();
      if (done()) return true;
      ui.advance(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ui.runUntilIdle();
    observe();
    return done();
  }

  bool idle() const { return service->active().empty() && service->queued().empty(); }

  // Adds the dictd dictionaries by name through the manager; their identifiers in that order.
  std::vector<dict::Uuid> add(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> urls;
    for (const auto& name : names) urls.push_back(kDictd / (name + ".index"));
    return addFiles(urls);
  }
  std::vector<dict::Uuid> addFiles(const std::vector<std::filesystem::path>& urls) {
    bool done = false;
    std::vector<std::string> failures;
    manager->loadFiles(urls, [&](std::vector<std::string> lines) {
      failures = std::move(lines);
      done = true;
    });
    EXPECT_TRUE(drive([&] { return done; }));
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
    std::vector<dict::Uuid> ids;
    for (const auto& url : urls) {
      for (const auto& d : manager->dictionaries()) {
        if (d.sourceURL() && d.sourceURL()->filename() == url.filename()) ids.push_back(d.id());
      }
    }
    EXPECT_EQ(ids.size(), urls.size());
    for (const auto& id : ids) {
      coordinator->indexKey(id);
      EXPECT_TRUE(drive([&] { return coordinator->isKeyConfirmed(id); }));
    }
    return ids;
  }

  std::filesystem::path file(IndexFamily family, const dict::Uuid& id) {
    return storage.url(family, coordinator->indexKey(id));
  }
  std::string folder(const dict::Uuid& id) { return storage.directoryURLForKey(coordinator->indexKey(id)).string(); }

  std::vector<std::string> fuzzyNear(const std::string& word, const std::vector<dict::Uuid>& ids, int limit) {
    std::vector<std::string> words;
    bool answered = false;
    coordinator->fuzzyNear(word, ids, limit, [&](std::vector<std::string> result) {
      words = std::move(result);
      answered = true;
    });
    EXPECT_TRUE(drive([&] { return answered; }));
    return words;
  }

  std::vector<dict::DictionaryEntry> fullTextSearch(const std::string& query, const std::vector<dict::Uuid>& ids,
                                                    int limit) {
    std::vector<dict::DictionaryEntry> entries;
    bool answered = false;
    coordinator->fullTextSearch(query, ids, limit, [&](FullTextResults result) {
      entries = std::move(result.entries);
      answered = true;
    });
    EXPECT_TRUE(drive([&] { return answered; }));
    return entries;
  }

  std::string eventLog() const {
    std::string log;
    for (const auto& e : events) {
      log += std::string(library::rawValue(*e.indexType())) + ":" + std::string(library::rawValue(e.stage())) + " ";
    }
    return log;
  }

  std::size_t count(IndexType type, Stage stage) const {
    return static_cast<std::size_t>(
        std::count(events.begin(), events.end(), library::DictionaryOperationEvent::indexing(type, stage)));
  }
};

std::string describe(const dict::DictionaryEntry& entry) {
  return (entry.headwords.empty() ? std::string("?") : entry.headwords.front()) + " @" +
         (entry.sourceID ? entry.sourceID->toString() : std::string("none"));
}

TEST_F(IndexingIntegrationTest, TwoWorkersBuildEveryIndexAndTheSearchesReadThem) {
  const std::vector<dict::Uuid> ids = add({"devil", "jargon", "freedict-eng-hin"});
  const dict::Uuid devil = ids[0], jargon = ids[1], hindi = ids[2];
  for (const auto& id : ids) {
    coordinator->enableIndex(IndexType::fullText, id);
    for (IndexType type : kAllTypes) service->enqueue(id, type);
  }
  ASSERT_TRUE(drive([&] { return idle(); }));

  // Never more than two builds at once, and the queue really ran two side by side.
  EXPECT_EQ(mostActive, 2u);
  EXPECT_LE(mostJobs, 2u);
  EXPECT_LE(mostManagedBuilds, 2u);
  EXPECT_NE(std::find(summaries.begin(), summaries.end(), "Indexing 2 (1 queued)"), summaries.end());
  EXPECT_FALSE(service->summary());
  EXPECT_TRUE(service->failed().empty());
  EXPECT_EQ(count(IndexType::fuzzy, Stage::completed), 3u);
  EXPECT_EQ(count(IndexType::fullText, Stage::completed), 3u);
  for (const auto& id : ids) {
    SCOPED_TRACE(id.toString());
    for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText}) {
      EXPECT_TRUE(std::filesystem::exists(file(family, id))) << library::rawValue(family);
    }
    // dictd indexes itself: its body build writes nothing.
    EXPECT_FALSE(std::filesystem::exists(file(IndexFamily::body, id)));
    EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fuzzy, id));
    EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fullText, id));
    EXPECT_FALSE(coordinator->needsFuzzyIndex(id));
    EXPECT_FALSE(coordinator->needsFullTextIndex(id));
    EXPECT_FALSE(library::IndexWriteGate::shared().isHeld(folder(id)));
  }

  // Near words come from the fuzzy files of the dictionaries asked about, nearest first.
  struct NearCase {
    std::string misspelt;
    std::vector<dict::Uuid> scope;
    std::string expected;  // "" when it must not be suggested
    std::string absent;
  };
  const std::vector<NearCase> nearCases = {
      {"hackr", {devil, jargon}, "hacker", ""},
      {"cynik", {devil, jargon}, "cynic", ""},
      {"hackr", {devil}, "", "hacker"},
      {"cynik", {jargon}, "", "cynic"},
  };
  for (const NearCase& c : nearCases) {
    SCOPED_TRACE(c.misspelt);
    const std::vector<std::string> words = fuzzyNear(c.misspelt, c.scope, 10);
    ASSERT_LE(words.size(), 10u);
    auto has = [&](const std::string& word) {
      return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return text::fold(w) == word; });
    };
    if (!c.expected.empty()) {
      EXPECT_TRUE(has(c.expected));
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(has(c.absent));
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      const int before = fuzzy::EditDistance::damerauLevenshtein(c.misspelt, words[i - 1],
                                                                 dict::DictionaryAggregator::kFuzzyMaxDistance);
      const int after = fuzzy::EditDistance::damerauLevenshtein(c.misspelt, words[i],
                                                                dict::DictionaryAggregator::kFuzzyMaxDistance);
      EXPECT_LE(before, after) << words[i - 1] << " before " << words[i];
    }
  }
  EXPECT_TRUE(fuzzyNear("hackr", ids, 0).empty());

  // Full text: every index asked for its best `limit` headwords, taken in turns (one of each
  // dictionary per round, in the order of the identifiers, each dictionary's best first) up to
  // `limit`, looked up in their own dictionary and tagged with it. The oracle asks the same files
  // directly.
  auto expectedHits = [&](const std::string& query, const std::vector<dict::Uuid>& scope, int limit) {
    std::vector<std::vector<std::string>> ranked;
    for (const auto& id : scope) {
      library::FullTextIndexStore index(file(IndexFamily::fullText, id), library::sqlite::OpenMode::readOnly);
      std::vector<std::string>& words = ranked.emplace_back();
      for (const auto& hit : index.search(query, limit)) words.push_back(hit.headword);
    }
    std::vector<std::string> described;
    int taken = 0;
    for (std::size_t round = 0; taken < limit; ++round) {
      bool any = false;
      for (std::size_t d = 0; d < scope.size() && taken < limit; ++d) {
        if (round >= ranked[d].size()) continue;
        any = true;
        ++taken;
        for (const auto& entry : manager->find(scope[d])->source()->lookupExact(ranked[d][round])) {
          described.push_back(describe(entry.identified(scope[d])));
        }
      }
      if (!any) break;
    }
    return described;
  };
  struct SearchCase {
    std::string query;
    std::vector<dict::Uuid> scope;
    std::size_t dictionariesAtLeast;  // how many dictionaries the results must come from
  };
  const std::vector<SearchCase> searchCases = {
      {"water", ids, 2},
      {"program", {jargon, devil}, 2},
      {"lisp", {jargon, devil, hindi}, 1},
      {"theology", {hindi, devil}, 1},
  };
  for (const SearchCase& c : searchCases) {
    SCOPED_TRACE(c.query);
    const std::vector<dict::DictionaryEntry> entries = fullTextSearch(c.query, c.scope, 20);
    std::vector<std::string> got;
    std::set<dict::Uuid> from;
    for (const auto& entry : entries) {
      ASSERT_TRUE(entry.sourceID);
      from.insert(*entry.sourceID);
      EXPECT_NE(std::find(c.scope.begin(), c.scope.end(), *entry.sourceID), c.scope.end());
      got.push_back(describe(entry));
    }
    EXPECT_GE(from.size(), c.dictionariesAtLeast);
    EXPECT_EQ(got, expectedHits(c.query, c.scope, 20));
  }
  // A query of no word characters, and a dictionary whose full-text switch is off, give nothing.
  EXPECT_TRUE(fullTextSearch("-- !!", ids, 20).empty());
  manager->setFullTextEnabled(false, devil);
  for (const auto& entry : fullTextSearch("water", ids, 20)) EXPECT_NE(*entry.sourceID, devil) << describe(entry);
  EXPECT_TRUE(fullTextSearch("theology", {devil}, 20).empty());
}

// What the window resumes at start: a file whose build stopped midway, by its stored state, a file
// marked damaged, and a file that only stands in for the index (emptied, or another key's); a
// complete file or none is not interrupted.
TEST_F(IndexingIntegrationTest, AnIndexWhoseBuildStoppedMidwayIsInterrupted) {
  const dict::Uuid devil = add({"devil"}).at(0);
  coordinator->enableIndex(IndexType::fullText, devil);
  for (IndexType type : {IndexType::fuzzy, IndexType::fullText}) service->enqueue(devil, type);
  ASSERT_TRUE(drive([&] { return idle(); }));
  const auto stamp = [&](IndexFamily family, std::string_view state) {
    library::sqlite::Database database(file(family, devil), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([&](library::sqlite::Connection& c) { library::writeMeta(c, library::MetaKey::buildState, state); });
  };
  for (IndexType type : kAllTypes) EXPECT_FALSE(coordinator->isBuildInterrupted(type, devil)) << library::rawValue(type);
  stamp(IndexFamily::phonetic, library::kBuildStateBuilding);  // the fuzzy build's second file
  stamp(IndexFamily::fullText, library::kBuildStateDamaged);
  EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fuzzy, devil));
  EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fullText, devil));
  EXPECT_FALSE(coordinator->isBuildInterrupted(IndexType::body, devil));
  stamp(IndexFamily::fullText, library::kBuildStateBuilding);
  EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fullText, devil));

  stamp(IndexFamily::phonetic, library::kBuildStateComplete);
  stamp(IndexFamily::fullText, library::kBuildStateComplete);
  ASSERT_FALSE(coordinator->isBuildInterrupted(IndexType::fuzzy, devil));
  ASSERT_FALSE(coordinator->isBuildInterrupted(IndexType::fullText, devil));
  {
    library::sqlite::Database database(file(IndexFamily::fuzzy, devil), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([&](library::sqlite::Connection& c) { library::writeMeta(c, library::MetaKey::indexKey, "another-key"); });
  }
  EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fuzzy, devil));
  std::filesystem::resize_file(file(IndexFamily::fullText, devil), 0);
  EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fullText, devil));
}

// A full-text file found damaged while the window runs (a search met the damage and marked it)
// is reported once (until it is built anew) to the coordinator's owner, who builds it now: the dictionary is searched
// again in the same session, not left "not searched" until the next start. A file whose build
// stopped midway (the user stopped it) is not reported: only a new start resumes it.
TEST_F(IndexingIntegrationTest, AFullTextFileFoundDamagedIsBuiltAgainInTheSession) {
  const dict::Uuid devil = add({"devil"}).at(0);
  coordinator->enableIndex(IndexType::fullText, devil);
  service->enqueue(devil, IndexType::fullText);
  ASSERT_TRUE(drive([&] { return idle(); }));
  std::vector<std::pair<dict::Uuid, IndexType>> reported;
  coordinator->setOnIndexDamaged([&](const dict::Uuid& id, IndexType type) {
    reported.emplace_back(id, type);
    service->enqueue(id, type);
  });
  const auto stamp = [&](std::string_view state) {
    library::sqlite::Database database(file(IndexFamily::fullText, devil), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([&](library::sqlite::Connection& c) { library::writeMeta(c, library::MetaKey::buildState, state); });
  };
  ASSERT_FALSE(fullTextSearch("hell", {devil}, 5).empty());

  stamp(library::kBuildStateBuilding);
  EXPECT_TRUE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_TRUE(reported.empty()) << "a stopped build is resumed at the next start only";

  stamp(library::kBuildStateDamaged);
  EXPECT_TRUE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_EQ(reported, (std::vector<std::pair<dict::Uuid, IndexType>>{{devil, IndexType::fullText}}));
  ASSERT_TRUE(drive([&] { return idle() && coordinator->isIndexUsable(IndexType::fullText, devil); }));
  EXPECT_FALSE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_EQ(reported.size(), 1u);

  // The file built anew is found damaged again in the same session: built again too, not left
  // "not searched" for the rest of the session.
  stamp(library::kBuildStateDamaged);
  EXPECT_TRUE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_TRUE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_EQ(reported.size(), 2u) << "reported once while its build runs";
  ASSERT_TRUE(drive([&] { return idle() && coordinator->isIndexUsable(IndexType::fullText, devil); }));
  EXPECT_FALSE(fullTextSearch("hell", {devil}, 5).empty());
}

// An Index folder that is a plain file: every build fails, and the failure keeps its reason for
// what the window says (the card, and a full-text search that could not search the dictionary),
// not "not ready yet".
TEST_F(IndexingIntegrationTest, ABuildThatCannotMakeItsFolderFailsWithItsReason) {
  const dict::Uuid devil = add({"devil"}).at(0);
  coordinator->enableIndex(IndexType::fullText, devil);
  std::filesystem::remove_all(root / "Index");
  std::ofstream(root / "Index") << "not a folder";
  service->enqueue(devil, IndexType::fullText);
  ASSERT_TRUE(drive([&] { return idle() && service->failureReason(devil, IndexType::fullText); }));
  EXPECT_EQ(service->failureReason(devil, IndexType::fullText), "cannot create the index folder: Not a directory");
  EXPECT_TRUE(fullTextSearch("hell", {devil}, 5).empty());
  EXPECT_EQ(coordinator->unsearchedDictionaries(), std::vector<dict::Uuid>{devil});
  EXPECT_TRUE(service->failureReason(devil, IndexType::fullText)) << "a search leaves the failure as it is";
}

// Damage a look-up meets in the body index, or near words in the phonetic file, while the window
// runs: the dictionary answers from its own file (the near words from the trigram file), and the
// damaged index is reported once (until it is built anew) to the coordinator's owner, who builds it now, so that the index
// is used again in the same session, not only after the next start.
TEST_F(IndexingIntegrationTest, ABodyOrPhoneticFileFoundDamagedIsBuiltAgainInTheSession) {
  const std::filesystem::path dsl = dir.path() / "near.dsl";
  std::ofstream(dsl) << "#NAME \"Near\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
                        "bore\n\t[m1]to tire[/m]\nboredom\n\t[m1]weariness[/m]\ncore\n\t[m1]the middle[/m]\n"
                        "lore\n\t[m1]old knowledge[/m]\nbare\n\t[m1]naked[/m]\n";
  const dict::Uuid id = addFiles({dsl}).at(0);
  service->enqueue(id, IndexType::body);
  service->enqueue(id, IndexType::fuzzy);
  ASSERT_TRUE(drive([&] { return idle(); }));
  coordinator->enableIndex(IndexType::body, id);
  ASSERT_TRUE(drive([&] { return manager->find(id) && manager->find(id)->isIndexBacked(); }));
  std::vector<std::pair<dict::Uuid, IndexType>> reported;
  coordinator->setOnIndexDamaged([&](const dict::Uuid& damaged, IndexType type) {
    reported.emplace_back(damaged, type);
    service->enqueue(damaged, type);
  });
  const auto lookUp = [&] {
    std::string text;
    for (const auto& entry : manager->find(id)->source()->lookupExact("bore")) text += entry.markup.plainText();
    return text;
  };

  {
    library::sqlite::Database database(file(IndexFamily::body, id), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([](library::sqlite::Connection& c) {
      c.execute("UPDATE entry SET body = x'01ffffff00aa' WHERE folded = 'bore'");
    });
  }
  EXPECT_EQ(lookUp(), "to tire") << "the dictionary's own file answers";
  ASSERT_TRUE(drive([&] { return !reported.empty() && idle(); }));
  EXPECT_EQ(reported, (std::vector<std::pair<dict::Uuid, IndexType>>{{id, IndexType::body}}));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::body, id)) << "built again in the session";

  // The page the phonetic file's headwords are on, zeroed (it fails its seal when read).
  ASSERT_TRUE(testing::zeroFirstPageOf(file(IndexFamily::phonetic, id), "headword"));
  const std::vector<std::string> near = fuzzyNear("boer", {id}, 5);
  EXPECT_NE(std::find(near.begin(), near.end(), "bore"), near.end()) << "the trigram file still answers";
  ASSERT_TRUE(drive([&] { return reported.size() == 2 && idle(); }));
  EXPECT_EQ(reported.back(), (std::pair<dict::Uuid, IndexType>{id, IndexType::fuzzy}));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fuzzy, id));
  EXPECT_FALSE(library::CheckpointedIndexBuild::needsBuildingAnew(file(IndexFamily::phonetic, id)));

  // The file built anew, found damaged again: reported and built again in the same session.
  library::markIndexFileDamaged(file(IndexFamily::fuzzy, id));
  ASSERT_TRUE(drive([&] { return reported.size() == 3 && idle(); }));
  EXPECT_EQ(reported.back(), (std::pair<dict::Uuid, IndexType>{id, IndexType::fuzzy}));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fuzzy, id));
}

// Every way an index file fails the checks a store makes before it answers: the start counts it
// due (as a stopped build) and the build makes the file anew. A file of another dictionary that
// stands in its place — copied, linked, hard-linked — stays as it was: the build never writes
// through a link nor into a file another folder shares (a hard-linked file would otherwise be
// rebuilt by each dictionary's run in turn, for ever).
TEST_F(IndexingIntegrationTest, EveryIndexFileThatFailsItsChecksIsDueAtStartAndBuiltAnew) {
  const std::vector<dict::Uuid> ids = add({"devil", "jargon"});
  const dict::Uuid devil = ids.at(0);
  const dict::Uuid jargon = ids.at(1);
  for (const dict::Uuid& id : ids) {
    coordinator->enableIndex(IndexType::fullText, id);
    service->enqueue(id, IndexType::fullText);
  }
  ASSERT_TRUE(drive([&] { return idle(); }));
  const std::filesystem::path own = file(IndexFamily::fullText, devil);
  const std::filesystem::path other = file(IndexFamily::fullText, jargon);
  ASSERT_TRUE(coordinator->isIndexUsable(IndexType::fullText, devil));
  ASSERT_TRUE(coordinator->isIndexUsable(IndexType::fullText, jargon));
  const auto otherBytes = [&] {
    std::ifstream in(other, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string otherBefore = otherBytes();

  const auto overwrite = [&](std::uintmax_t at, std::size_t count, std::uint32_t seed) {
    std::fstream out(own, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    for (std::size_t i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      out.put(static_cast<char>(seed >> 24));
    }
  };
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"zero bytes", [&] { std::filesystem::resize_file(own, 0); }},
      {"random bytes", [&] { overwrite(0, static_cast<std::size_t>(std::filesystem::file_size(own)), 7); }},
      {"cut to half", [&] { std::filesystem::resize_file(own, std::filesystem::file_size(own) / 2); }},
      {"no schema of ours",
       [&] {
         library::sqlite::removeDatabaseFiles(own);
         library::sqlite::Database database(own, library::sqlite::Configuration::defaults(),
                                            library::sqlite::OpenMode::readWriteCreate);
         database.write([](library::sqlite::Connection& c) { c.execute("CREATE TABLE notes (text TEXT)"); });
       }},
      {"a damaged first page", [&] { overwrite(200, 1000, 11); }},
      {"marked damaged by a reader that met a damaged page", [&] { library::markIndexFileDamaged(own); }},
      {"another dictionary's file copied in",
       [&] { std::filesystem::copy_file(other, own, std::filesystem::copy_options::overwrite_existing); }},
      {"a symbolic link to another dictionary's file", [&] { std::filesystem::create_symlink(other, own); }},
      {"a hard link to another dictionary's file", [&] { std::filesystem::create_hard_link(other, own); }},
      // SQLite refuses a journal name that is a link ("unable to open database file").
      {"its -wal name leading to another dictionary's file",
       [&] {
         std::filesystem::remove(own.string() + "-wal");
         std::filesystem::create_symlink(other, own.string() + "-wal");
       }},
      {"its -shm name leading nowhere",
       [&] {
         std::filesystem::remove(own.string() + "-shm");
         std::filesystem::create_symlink(own.string() + ".gone", own.string() + "-shm");
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string_view name = damage.name;
    if (name.find("link") != std::string_view::npos) library::sqlite::removeDatabaseFiles(own);
    damage.apply();
    EXPECT_FALSE(coordinator->isIndexUsable(IndexType::fullText, devil));
    EXPECT_TRUE(coordinator->isBuildInterrupted(IndexType::fullText, devil)) << "not rebuilt at start";

    service->enqueue(devil, IndexType::fullText);
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_TRUE(service->failed().empty()) << service->failureReason(devil, IndexType::fullText).value_or("");
    struct stat status {};
    ASSERT_EQ(::lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_nlink, 1u);
    for (const char* journal : {"-wal", "-shm"}) {
      EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(own.string() + journal))) << journal;
    }
    EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fullText, devil));
    EXPECT_FALSE(coordinator->isBuildInterrupted(IndexType::fullText, devil));
    EXPECT_FALSE(fullTextSearch("hell", {devil}, 5).empty());

    // The other dictionary's file was only read.
    EXPECT_TRUE(otherBytes() == otherBefore) << "the other dictionary's file was written";
    EXPECT_FALSE(coordinator->isBuildInterrupted(IndexType::fullText, jargon));
    EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fullText, jargon));
  }
}

TEST_F(IndexingIntegrationTest, ARemovalDuringAWaitingBuildCancelsItBeforeItWrites) {
  // The build waits for its folder while the removal is asked for. Asked of the coordinator
  // alone, the removal makes the waiting build end cancelled without writing; the queue keeps a
  // cancelled unit and runs it again later (which is why the indexing policy cancels the unit in
  // the service before it asks for a removal). Asked as the policy does, nothing is written.
  struct Case {
    const char* name;
    bool cancelInTheService;
    std::size_t completedAfter;
  };
  const Case cases[] = {{"the coordinator alone", false, 1}, {"as the indexing policy does", true, 0}};
  const std::vector<dict::Uuid> ids = add({"devil", "jargon"});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const dict::Uuid& id = ids[i];
    SCOPED_TRACE(c.name);
    events.clear();
    std::vector<bool> writtenAtCancel;
    service->onDiagnostic = [&](const library::DictionaryOperationEvent& event) {
      events.push_back(event);
      if (event == library::DictionaryOperationEvent::indexing(IndexType::fullText, Stage::cancelled)) {
        writtenAtCancel.push_back(std::filesystem::exists(file(IndexFamily::fullText, id)));
      }
    };
    coordinator->enableIndex(IndexType::fullText, id);
    auto holder = library::IndexWriteGate::shared().acquireBlocking(folder(id));
    service->enqueue(id, IndexType::fullText);
    ASSERT_TRUE(drive([&] { return coordinator->runningBuildCount() == 1; }));  // waits for the folder
    if (c.cancelInTheService) service->cancel(id, IndexType::fullText);
    coordinator->removeIndexFile(IndexType::fullText, id, false, {});
    holder.reset();
    ASSERT_TRUE(drive([&] { return idle() && coordinator->activeMutationCount() == 0; }));
    EXPECT_EQ(writtenAtCancel, std::vector<bool>{false}) << eventLog();
    EXPECT_EQ(count(IndexType::fullText, Stage::completed), c.completedAfter) << eventLog();
    EXPECT_EQ(std::filesystem::exists(file(IndexFamily::fullText, id)), c.completedAfter == 1);
    EXPECT_FALSE(manager->find(id)->fullTextEnabled);
    EXPECT_TRUE(service->failed().empty());
  }
}

TEST_F(IndexingIntegrationTest, ABuildRequestedAfterARemovalMakesItDeleteNothing) {
  const dict::Uuid devil = add({"devil"}).front();
  coordinator->enableIndex(IndexType::fullText, devil);
  service->enqueue(devil, IndexType::fuzzy);
  ASSERT_TRUE(drive([&] { return idle(); }));
  ASSERT_TRUE(std::filesystem::exists(file(IndexFamily::fuzzy, devil)));

  // The removal of the whole folder waits at its gate; a build asked for after it claims the
  // folder, so the removal, when it runs, deletes nothing.
  auto holder = library::IndexWriteGate::shared().acquireBlocking(folder(devil));
  coordinator->deleteIndexes(devil);
  ASSERT_TRUE(drive([&] { return coordinator->activeMutationCount() == 1; }));
  service->enqueue(devil, IndexType::fullText);
  ASSERT_TRUE(drive([&] { return coordinator->runningBuildCount() == 1; }));
  holder.reset();
  ASSERT_TRUE(drive([&] { return idle() && coordinator->activeMutationCount() == 0; }));
  EXPECT_TRUE(std::filesystem::exists(file(IndexFamily::fuzzy, devil)));
  EXPECT_TRUE(std::filesystem::exists(file(IndexFamily::phonetic, devil)));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fuzzy, devil));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fullText, devil));
  EXPECT_EQ(count(IndexType::fullText, Stage::completed), 1u);
}

TEST_F(IndexingIntegrationTest, APlantedOrphanAndOnlyItIsReclaimed) {
  const std::vector<dict::Uuid> ids = add({"devil", "jargon"});
  service->enqueue(ids[0], IndexType::fuzzy);
  ASSERT_TRUE(drive([&] { return idle(); }));
  const std::filesystem::path orphan = root / "Index" / "123-orphan";
  const std::filesystem::path notes = root / "Index" / "124-notes";
  std::filesystem::create_directories(orphan);
  std::filesystem::create_directories(notes);
  std::ofstream(orphan / "fulltext.sqlite") << std::string(100, 'x');
  std::ofstream(orphan / "fulltext.sqlite-wal") << std::string(1000, 'x');
  std::ofstream(notes / "readme.txt") << "not an index";

  IndexInventoryService inventory(*coordinator, ui, pool);
  ReclaimResult result;
  bool done = false;
  inventory.reclaimOrphanIndexes([&](ReclaimResult r) {
    result = std::move(r);
    done = true;
  });
  ASSERT_TRUE(drive([&] { return done; }));
  EXPECT_EQ(result.keys, std::vector<std::string>{"123-orphan"});
  EXPECT_EQ(result.bytes, 1100);  // its write-ahead log too
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_TRUE(std::filesystem::exists(notes / "readme.txt"));
  EXPECT_TRUE(std::filesystem::exists(file(IndexFamily::fuzzy, ids[0])));
  EXPECT_TRUE(coordinator->isIndexUsable(IndexType::fuzzy, ids[0]));
}

// Two DSL files with one sampled fingerprint (one size, the same first and last 256 KiB, one card
// in the middle different): the second one's indexes lie under "<base>-2". At the next start each
// opens from its own body index, the coordinator knows the second one's key from the moment it is
// loaded, and neither folder is taken for an orphan.
TEST_F(IndexingIntegrationTest, ARestartOpensTwoFilesOfOneFingerprintFromTheirOwnIndexes) {
  std::string text = "#NAME \"Twins\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n";
  for (int i = 0; text.size() < 700 * 1024; ++i) text += fmt::format("word{:05}\n\t[m1]card of word {:05}[/m]\n", i, i);
  const std::size_t middle = text.find("card of word", text.size() / 2);
  const std::string word = "word" + text.substr(middle + 13, 5);
  const std::filesystem::path first = dir.path() / "first.dsl", second = dir.path() / "second.dsl";
  std::ofstream(first) << text;
  text[middle] = 'C';
  std::ofstream(second) << text;
  const std::vector<dict::Uuid> ids = addFiles({first, second});
  ASSERT_EQ(ids.size(), 2u);
  const std::string base = coordinator->indexKey(ids[0]);
  ASSERT_EQ(coordinator->indexKey(ids[1]), base + "-2") << "one fingerprint, other content";
  for (const auto& id : ids) service->enqueue(id, IndexType::body);
  ASSERT_TRUE(drive([&] { return idle(); }));
  for (const auto& id : ids) coordinator->enableIndex(IndexType::body, id);
  ASSERT_TRUE(drive([&] {
    const auto loaded = manager->dictionaries();
    return std::all_of(loaded.begin(), loaded.end(), [](const auto& d) { return d.isIndexBacked(); });
  }));

  shutDown();
  startUp();
  bool restored = false;
  manager->restore({}, [&] { restored = true; });
  ASSERT_TRUE(drive([&] { return restored; }));
  const auto loaded = manager->dictionaries();
  ASSERT_EQ(loaded.size(), 2u);
  const char* const cards[] = {"card of word", "Card of word"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(loaded[i].sourceURL()->filename().string());
    EXPECT_TRUE(loaded[i].indexingEnabled);
    EXPECT_TRUE(loaded[i].isIndexBacked());
    if (i == 1) {
      EXPECT_TRUE(coordinator->isKeyConfirmed(ids[i])) << "known from the moment it is loaded";
    }
    EXPECT_EQ(coordinator->indexKey(ids[i]), i == 0 ? base : base + "-2");
    const auto entries = loaded[i].source()->lookupExact(word);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].markup.plainText().find(cards[i]), std::string::npos) << entries[0].markup.plainText();
  }
  EXPECT_TRUE(store->registered()[1].indexingEnabled);
  IndexInventoryService inventory(*coordinator, ui, pool);
  std::optional<IndexInventory> taken;
  inventory.indexInventory([&](IndexInventory made) { taken = std::move(made); });
  ASSERT_TRUE(drive([&] { return taken.has_value(); }));
  EXPECT_TRUE(taken->orphans().empty()) << taken->orphans().front().key;
}

// More body indexes switched on at once than the pool has threads: each switch is a request that
// waits for the reload it started, and that reload is a load on the pool. Every dictionary ends
// index-backed (the requests never hold the threads the reloads need).
TEST_F(IndexingIntegrationTest, MoreBodySwitchesAtOnceThanPoolThreadsAllReload) {
  std::vector<std::filesystem::path> files;
  for (int f = 0; f < 6; ++f) {
    std::string text = fmt::format("#NAME \"Small {}\"\n\n", f);
    for (int i = 0; i < 20; ++i) text += fmt::format("word{}\n\t[m1]card {} of copy {}[/m]\n", i, i, f);
    files.push_back(dir.path() / fmt::format("small{}.dsl", f));
    std::ofstream(files.back()) << text;
  }
  ASSERT_GT(files.size(), pool.threadCount());
  const std::vector<dict::Uuid> ids = addFiles(files);
  ASSERT_EQ(ids.size(), files.size());
  for (const auto& id : ids) service->enqueue(id, IndexType::body);
  ASSERT_TRUE(drive([&] { return idle(); }));
  for (const auto& id : ids) coordinator->enableIndex(IndexType::body, id);
  EXPECT_TRUE(drive(
      [&] {
        const auto loaded = manager->dictionaries();
        return std::all_of(loaded.begin(), loaded.end(), [](const auto& d) { return d.isIndexBacked(); });
      },
      std::chrono::seconds(60)));
}

TEST_F(IndexingIntegrationTest, AwaitClosedReturnsOnlyAfterTheGatesAreReleased) {
  const dict::Uuid hindi = add({"freedict-eng-hin"}).front();
  coordinator->enableIndex(IndexType::fullText, hindi);
  service->enqueue(hindi, IndexType::fullText);
  const std::string gateOfFolder = folder(hindi);
  const std::string gateOfFile = file(IndexFamily::fullText, hindi).string();
  // The format-level build is writing: it holds the file's gate inside the folder's.
  ASSERT_TRUE(drive([&] { return library::IndexWriteGate::shared().isHeld(gateOfFile); }));
  ASSERT_TRUE(library::IndexWriteGate::shared().isHeld(gateOfFolder));
  bool closed = false;
  bool heldAtClose = true;
  coordinator->awaitClosed([&] {
    closed = true;
    heldAtClose = library::IndexWriteGate::shared().isHeld(gateOfFolder) ||
                  library::IndexWriteGate::shared().isHeld(gateOfFile);
  });
  EXPECT_FALSE(closed) << eventLog();
  ASSERT_TRUE(drive([&] { return closed; }));
  EXPECT_FALSE(heldAtClose);
  EXPECT_EQ(coordinator->runningBuildCount(), 0u);
  ASSERT_TRUE(drive([&] { return idle(); }));
  // The build stopped at a batch boundary: its file is incomplete. (The queue then runs the
  // unit again, and a closed coordinator ends that build at once without error.)
  ASSERT_FALSE(events.size() < 2);
  EXPECT_EQ(events[1], library::DictionaryOperationEvent::indexing(IndexType::fullText, Stage::cancelled));
  EXPECT_FALSE(coordinator->isIndexUsable(IndexType::fullText, hindi));
}

}  // namespace
}  // namespace tarnwick::indexing
