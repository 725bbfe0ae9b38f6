#include "indexing_panel/indexing_settings_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "fake_coordinator.h"
#include "forged_log.h"
#include "indexes/checkpointed_build.h"
#include "indexes/sqlite_database.h"
#include "l10n/panes_l10n.h"
#include "reader/indexing_policy.h"
#include "runtime/log.h"
#include "runtime/manual_executor.h"
#include "temp_dir.h"
#include "wait_limit.h"

namespace tarnwick::indexing_panel {
namespace {

namespace fs = std::filesystem;
using library::IndexType;

TEST(IndexCardPercent, FractionsAreFiniteAndClampedBeforeTheyBecomeIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::optional<double> fraction;
    int percent;
  } cases[] = {{std::nullopt, 0}, {nan, 0}, {inf, 0}, {-inf, 0}, {0.125, 13}, {0.005, 1},
               {0.0, 0},          {1.0, 100}, {1.7, 100}, {-0.3, 0}, {1e300, 100}};
  for (const auto& c : cases) EXPECT_EQ(percentOf(c.fraction), c.percent) << (c.fraction ? *c.fraction : -1);
}

// The coordinator as the model sees it: fuzzy switched on for every dictionary, usability set by
// the test, switches kept in the library's values, and checks that can be held until the test
// lets them answer.
class Coordinator final : public indexing::IndexingManaging {
 public:
  explicit Coordinator(fs::path root) : storage_(std::move(root)) {}
  std::vector<library::ManagedDictionary> library;
  std::map<dict::Uuid, bool> usable;  // fuzzy usability, as the next check answers it
  std::set<std::pair<dict::Uuid, IndexType>> alsoUsable;  // body and full-text usability
  std::vector<dict::Uuid> disabled;
  std::atomic<bool> holdNext{false};  // the next check made waits for `release`
  std::atomic<bool> release{false};

  std::vector<library::ManagedDictionary> dictionaries() const override { return library; }
  std::function<void()> onChange() const override { return hook_; }
  void setOnChange(std::function<void()> hook) override { hook_ = std::move(hook); }
  std::shared_ptr<library::LibraryStoring> store() const override { return nullptr; }
  library::IndexStorage indexStorage() const override { return storage_; }
  std::string indexKey(const dict::Uuid& id) override { return library::upperCaseText(id); }
  std::vector<dict::Uuid> indexSharers(const dict::Uuid&) override { return {}; }
  bool isIndexUsable(IndexType type, const dict::Uuid& id) override {
    return type == IndexType::fuzzy ? usable[id] : alsoUsable.contains({id, type});
  }
  std::function<bool()> usabilityCheck(IndexType type, const dict::Uuid& id) override {
    const bool answer = isIndexUsable(type, id);
    const bool held = type == IndexType::fuzzy && holdNext.exchange(false);
    return [this, answer, held] {
      while (held && !release.load()) std::this_thread::yield();
      return answer;
    };
  }
  void enableIndex(IndexType type, const dict::Uuid& id) override { setSwitch(type, id, true); }
  void disableIndex(IndexType type, const dict::Uuid& id) override {
    if (type == IndexType::fuzzy) disabled.push_back(id);
    setSwitch(type, id, false);
  }
  // A removal waits until the test carries it out (the real one waits for the build to let go of
  // the folder).
  struct Removal {
    IndexType type;
    dict::Uuid id;
    std::function<void()> removed;
  };
  std::vector<Removal> removals;
  void removeIndexFile(IndexType type, const dict::Uuid& id, bool, std::function<void()> removed) override {
    removals.push_back({type, id, std::move(removed)});
  }
  bool needsFuzzyIndex(const dict::Uuid&) override { return false; }
  bool needsFullTextIndex(const dict::Uuid&) override { return false; }
  // Builds run until the test ends them or their consumer stops them.
  std::vector<std::shared_ptr<testing::FakeBuild>> builds;
  library::IndexBuildStream buildIndex(const dict::Uuid& id) override { return start(id, IndexType::body); }
  library::IndexBuildStream buildFuzzyIndex(const dict::Uuid& id) override { return start(id, IndexType::fuzzy); }
  library::IndexBuildStream buildFullTextIndex(const dict::Uuid& id) override { return start(id, IndexType::fullText); }

  dict::Uuid add(std::string title) {
    const auto id = dict::Uuid::random();
    library.emplace_back(id, std::nullopt, std::make_shared<testing::StubSource>(std::move(title), dict::DictionaryFormat::dsl), std::nullopt, true, false, false,
                         /*fuzzyEnabled=*/true, true);
    return id;
  }

 private:
  void setSwitch(IndexType type, const dict::Uuid& id, bool on) {
    for (auto& dictionary : library) {
      if (dictionary.id() != id) continue;
      (type == IndexType::body ? dictionary.indexingEnabled
                               : type == IndexType::fuzzy ? dictionary.fuzzyEnabled : dictionary.fullTextEnabled) = on;
    }
  }
  library::IndexBuildStream start(const dict::Uuid& id, IndexType type) {
    auto build = std::make_shared<testing::FakeBuild>();
    build->unit = {id, type};
    build->channel.onTermination([raw = build.get()](runtime::ChannelTermination how) {
      if (how == runtime::ChannelTermination::cancelled) raw->stoppedByConsumer = true;
      raw->ended = true;
    });
    builds.push_back(build);
    return library::IndexBuildStream(build->channel);
  }

  library::IndexStorage storage_;
  std::function<void()> hook_;
};

struct ModelTest : ::testing::Test {
  tarnwick::testing::TempDir dir;
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{4};
  std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(dir.path());
  std::shared_ptr<indexing::IndexingService> service = indexing::IndexingService::make(ui, coordinator);
  std::shared_ptr<reader::IndexingPolicy> policy = std::make_shared<reader::IndexingPolicy>(
      coordinator, service, [] { return false; }, [](const dict::Uuid&) { return false; }, [](std::string_view) {});
  std::shared_ptr<IndexingSettingsModel> model;

  void SetUp() override {
    model = IndexingSettingsModel::make(ui, pool, {coordinator, service, policy, nullptr, nullptr});
  }
  void TearDown() override {
    coordinator->release = true;
    model.reset();
    ui.runUntilIdle();
  }
  void refresh() {
    bool done = false;
    model->refreshInventory([&] { done = true; });
    ASSERT_TRUE(ui.runUntil([&] { return done; }, tarnwick::testing::kWaitLimit));
  }
  // Runs the UI executor until `done`, handing the model and the policy every snapshot as the
  // session does.
  bool driveUntil(const std::function<bool()>& done) {
    const auto updates = service->updates();
    return ui.runUntil(
        [&] {
          while (auto next = updates.tryReceive()) {
            policy->indexingDidUpdate(*next);
            model->setSnapshot(std::move(*next));
          }
          return done();
        },
        tarnwick::testing::kWaitLimit);
  }
  IndexCard card(const dict::Uuid& id, std::string_view type) {
    for (const auto& card : model->cards.get()) {
      if (card.id == library::upperCaseText(id) + "|" + std::string(type)) return card;
    }
    return {};
  }
  IndexCardState fuzzyState(const dict::Uuid& id) { return card(id, "Fuzzy").state; }
  fs::path folderOf(const dict::Uuid& id) const { return dir.path() / "Index" / library::upperCaseText(id); }
  void writeFuzzyFiles(const dict::Uuid& id, std::size_t bytes = 1) {
    fs::create_directories(folderOf(id));
    std::ofstream(folderOf(id) / "fuzzy.sqlite") << std::string(bytes, 'x');
    std::ofstream(folderOf(id) / "phonetic.sqlite") << std::string(bytes, 'x');
  }
};

// The switch goes off only for an index that is missing; a file that is there but could not be
// confirmed (a transient error, a stale file) keeps the user's switch.
TEST_F(ModelTest, SelfHealSwitchesOffOnlyAMissingIndex) {
  const auto missing = coordinator->add("Missing");
  const auto unconfirmed = coordinator->add("Unconfirmed");
  const auto fine = coordinator->add("Fine");
  writeFuzzyFiles(unconfirmed);
  writeFuzzyFiles(fine);
  coordinator->usable[fine] = true;
  refresh();
  EXPECT_EQ(coordinator->disabled, std::vector<dict::Uuid>{missing});
  EXPECT_EQ(fuzzyState(fine), IndexCardState::enabled);
  EXPECT_EQ(fuzzyState(unconfirmed), IndexCardState::noFile);
  EXPECT_EQ(model->cards.get().size(), 9u);
}

// Refreshes that overlap: the first one's checks are held; a second one, started later, applies;
// the first one's older answer is then dropped.
TEST_F(ModelTest, ConcurrentRefreshesNeverLetAnOlderResultOverwriteANewerOne) {
  const auto id = coordinator->add("Dictionary");
  writeFuzzyFiles(id);
  coordinator->holdNext = true;
  bool firstDone = false;
  model->refreshInventory([&] { firstDone = true; });  // will answer "not usable", held
  ASSERT_TRUE(ui.runUntil([&] { return !coordinator->holdNext.load(); }, tarnwick::testing::kWaitLimit));
  coordinator->usable[id] = true;
  bool secondDone = false;
  model->refreshInventory([&] { secondDone = true; });
  ASSERT_TRUE(ui.runUntil([&] { return secondDone; }, tarnwick::testing::kWaitLimit));
  EXPECT_EQ(fuzzyState(id), IndexCardState::enabled);
  EXPECT_FALSE(firstDone);
  coordinator->release = true;
  ASSERT_TRUE(ui.runUntil([&] { return firstDone; }, tarnwick::testing::kWaitLimit));
  EXPECT_EQ(model->appliedGeneration.get(), 2u);
  EXPECT_EQ(fuzzyState(id), IndexCardState::enabled);
  EXPECT_TRUE(coordinator->disabled.empty());
}

TEST_F(ModelTest, RemovalMessagesNameTheSharersOrSayOnlyWhatIsLost) {
  const auto id = coordinator->add("Oxford");
  PendingRemoval removal{dict::Uuid::random(), id, "Oxford", IndexType::fuzzy, {"Cambridge", "Longman"}};
  const auto message = model->removalMessage(removal);
  EXPECT_EQ(message.rfind(model->removalImplications(IndexType::fuzzy), 0), 0u);
  // Each title between first-strong isolates (U+2068 … U+2069), for right-to-left interfaces.
  EXPECT_NE(message.find("2 other dictionaries (\u2068Cambridge\u2069, \u2068Longman\u2069)"), std::string::npos)
      << message;
  EXPECT_NE(message.find("“\u2068Oxford\u2069” using them."), std::string::npos) << message;
  // A title that is a file name with a line feed, or that holds a U+202E, shows both as symbols.
  removal.sharerTitles = {"new\nline", "spoof\u202Efdp.exe"};
  const auto hostile = model->removalMessage(removal);
  EXPECT_NE(hostile.find("(\u2068new\u240Aline\u2069, \u2068spoof\uFFFDfdp.exe\u2069)"), std::string::npos) << hostile;
  EXPECT_EQ(hostile.find("\u202E"), std::string::npos) << hostile;
  removal.sharerTitles = {};
  EXPECT_EQ(model->removalMessage(removal), model->removalImplications(IndexType::fuzzy));
}

// How many other dictionaries share the index is said in a whole sentence of the interface
// language, in the plural form of that count: no English noun inside a translation.
TEST_F(ModelTest, RemovalMessagesCountTheSharersInTheInterfaceLanguage) {
  const auto id = coordinator->add("Oxford");
  struct Case {
    const char* locale;
    std::size_t sharers;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"fr", 1, "Cet index est partagé avec 1 autre dictionnaire (\u2068D1\u2069) — "},
      {"fr", 2, "Cet index est partagé avec 2 autres dictionnaires (\u2068D1\u2069, \u2068D2\u2069) — "},
      {"ru", 1, "Этот индекс общий ещё с 1 словарём (\u2068D1\u2069) — "},
      {"ru", 2, "Этот индекс общий ещё с 2 словарями (\u2068D1\u2069, \u2068D2\u2069) — "},
      {"ru", 5, "Этот индекс общий ещё с 5 словарями (\u2068D1\u2069, "},
      {"ru", 21, "Этот индекс общий ещё с 21 словарём (\u2068D1\u2069, "},
      {"ja", 1, "この索引はほかの 1 件の辞書（\u2068D1\u2069）と共有されています"},
      {"en", 1, "This index is shared with 1 other dictionary (\u2068D1\u2069) — "},
      {"en", 2, "This index is shared with 2 other dictionaries (\u2068D1\u2069, \u2068D2\u2069) — "},
  };
  for (const auto& c : cases) {
    model->setUiLocale(c.locale);
    PendingRemoval removal{dict::Uuid::random(), id, "Oxford", IndexType::fuzzy, {}};
    for (std::size_t i = 1; i <= c.sharers; ++i) removal.sharerTitles.push_back("D" + std::to_string(i));
    const auto message = model->removalMessage(removal);
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.locale << " " << c.sharers << ": " << message;
    if (std::string(c.locale) != "en") {
      EXPECT_EQ(message.find("dictionar"), std::string::npos) << message;
    }
  }
}

// A title and a build's failure reason holding a line feed, an escape and a U+202E go into the
// indexing log as the window shows them: the card lines, the actions and the failed build's line
// each whole, the characters as symbols.
TEST_F(ModelTest, ALogLineShowsAHostileTitleAndReasonAsTheWindowDoes) {
  using tarnwick::testing::kForgingTextLogged;
  const tarnwick::testing::LogLines log;
  const auto id = coordinator->add(std::string(tarnwick::testing::kForgingText));
  refresh();
  model->setEnabled(id, IndexType::fuzzy, false);
  model->build(id, IndexType::fullText);
  ASSERT_TRUE(driveUntil([&] { return coordinator->builds.size() == 1; }));
  coordinator->builds.back()->failForgingALogLine();
  ASSERT_TRUE(driveUntil([&] { return card(id, "Full text").state == IndexCardState::failed; }));
  tarnwick::testing::expectLinesStayWhole(log.lines());
  const auto naming = [&](std::string_view prefix, std::string_view text) {
    const auto lines = log.startingWith(prefix);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_GE(naming("[card]", kForgingTextLogged), 3) << "the card lines and the actions name it";
  EXPECT_EQ(naming("[build]", std::string(kForgingTextLogged) + " · Full text: build failed: " +
                                  std::string(kForgingTextLogged)),
            1);
  EXPECT_EQ(naming("[card]", "(" + std::string(kForgingTextLogged) + ")"), 1) << "the failed card's reason";
}

// The status section: the status line and Pause / Resume only while there is something to say,
// a row per running dictionary (its job in the interface language, its progress truncated, no
// figure while unknown), then a row per queued one without job or progress.
TEST_F(ModelTest, StatusRowsPerRunningThenQueuedDictionary) {
  const auto a = coordinator->add("Alpha");
  const auto b = coordinator->add("Bravo");
  const auto c = coordinator->add("Charlie");
  const auto& library = coordinator->library;
  const auto job = [](std::optional<double> fraction, std::string label) {
    return indexing::IndexJob{fraction, std::move(label)};
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<library::ManagedDictionary> active, queued;
    std::map<dict::Uuid, indexing::IndexJob> jobs;
    bool paused;
    std::string locale;
    IndexingStatusView expected;
  };
  const std::vector<Case> cases = {
      {"idle", {}, {}, {}, false, "en", {std::nullopt, false, {}}},
      {"idle while paused", {}, {}, {}, true, "en", {std::nullopt, true, {}}},
      {"one running, two queued",
       {library[1]},
       {library[0], library[2]},
       {{b, job(0.999, "Fuzzy")}},
       false,
       "en",
       {"Indexing 1 (2 queued)", false,
        {{b, "Bravo", false, "Fuzzy", 99}, {a, "Alpha", true, std::nullopt, std::nullopt},
         {c, "Charlie", true, std::nullopt, std::nullopt}}}},
      {"complete, in German",
       {library[0]}, {}, {{a, job(1.0, "Full text")}}, false, "de",
       {std::nullopt, false, {{a, "Alpha", false, l10n::PanesL10n::render("Full text", {}, std::string("de")), 100}}}},
      {"progress unknown or not a number, paused",
       {library[0], library[2]}, {}, {{a, job(std::nullopt, "Body")}, {c, job(nan, "Fuzzy")}}, true, "en",
       {"Indexing paused (2)", true, {{a, "Alpha", false, "Body", std::nullopt}, {c, "Charlie", false, "Fuzzy", std::nullopt}}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    indexing::IndexingService::Snapshot snapshot;
    snapshot.active = test.active;
    snapshot.queued = test.queued;
    snapshot.jobs = test.jobs;
    snapshot.isPaused = test.paused;
    model->setUiLocale(test.locale);
    model->setSnapshot(snapshot);
    IndexingStatusView expected = test.expected;
    if (!test.active.empty() && !expected.summary) expected.summary = snapshot.summaryIn(test.locale);
    EXPECT_EQ(model->status(), expected);
  }
}

// A card shows the sizes of the files on disk and its path only while its index file is there;
// the dictionary's total is the sum of all its files.
TEST_F(ModelTest, SizesTotalAndPathFollowTheFilesOnDisk) {
  const auto id = coordinator->add("Dictionary");
  writeFuzzyFiles(id, 1500);
  std::ofstream(folderOf(id) / "fulltext.sqlite") << std::string(700, 'x');
  coordinator->usable[id] = true;
  refresh();
  EXPECT_EQ(model->totalBytes(id), 3700);
  EXPECT_EQ(card(id, "Fuzzy").subSizes, (std::vector<SubSize>{{"trigram", 1500}, {"phonetic", 1500}}));
  EXPECT_EQ(card(id, "Fuzzy").path, (folderOf(id) / "fuzzy.sqlite").string());
  EXPECT_EQ(card(id, "Full text").path, (folderOf(id) / "fulltext.sqlite").string());
  EXPECT_EQ(card(id, "Body").path, std::nullopt) << "no body index on disk";

  fs::remove_all(folderOf(id));
  coordinator->usable[id] = false;
  refresh();
  EXPECT_EQ(model->totalBytes(id), 0);
  for (const char* type : {"Body", "Fuzzy", "Full text"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(card(id, type).path, std::nullopt);
    for (const auto& size : card(id, type).subSizes) EXPECT_EQ(size.bytes, 0);
  }
}

// Remove on a card whose build runs: one call cancels the build and removes the index; once the
// removal is over the card has no size and no path, though the build ended (and the inventory was
// read) before the files went.
TEST_F(ModelTest, RemoveOnABuildingCardCancelsTheBuildAndKeepsNothingOfItsFiles) {
  const auto id = coordinator->add("Dictionary");
  model->build(id, IndexType::fuzzy);
  ASSERT_TRUE(driveUntil([&] { return coordinator->builds.size() == 1; }));
  writeFuzzyFiles(id, 4096);  // what the build has written so far
  coordinator->builds[0]->progress(1, 4);
  ASSERT_TRUE(driveUntil([&] { return card(id, "Fuzzy").percent == 25; }));
  refresh();
  ASSERT_EQ(card(id, "Fuzzy").state, IndexCardState::building);
  ASSERT_GT(model->totalBytes(id), 0);
  ASSERT_TRUE(card(id, "Fuzzy").path);

  model->requestRemoval(id, "Dictionary", IndexType::fuzzy);
  model->confirmRemoval(false);
  ASSERT_EQ(coordinator->removals.size(), 1u);
  ASSERT_TRUE(driveUntil([&] { return coordinator->builds[0]->stoppedByConsumer.load() && model->status().rows.empty(); }));
  EXPECT_FALSE(service->isQueued(id, IndexType::fuzzy)) << "the cancelled build is not queued again";
  // The build is over; its files go only now, as the real removal waits for the build's folder.
  ASSERT_TRUE(driveUntil([&] { return model->appliedGeneration.get() == model->requestedGeneration(); }));
  fs::remove_all(folderOf(id));
  if (coordinator->removals[0].removed) coordinator->removals[0].removed();
  ASSERT_TRUE(driveUntil([&] { return model->totalBytes(id) == 0; }));
  const IndexCard fuzzy = card(id, "Fuzzy");
  EXPECT_EQ(fuzzy.state, IndexCardState::noFile);
  EXPECT_EQ(fuzzy.path, std::nullopt);
  EXPECT_EQ(fuzzy.subSizes, (std::vector<SubSize>{{"trigram", 0}, {"phonetic", 0}}));
  EXPECT_EQ(coordinator->builds.size(), 1u);
}

// Remove, then Build, on each card: the index the user asked for is on once its build is done,
// the body index only once it has become usable.
TEST_F(ModelTest, AnIndexRemovedAndBuiltAgainIsOnWhenItIsDone) {
  const std::pair<IndexType, const char*> cards[] = {
      {IndexType::body, "Body"}, {IndexType::fuzzy, "Fuzzy"}, {IndexType::fullText, "Full text"}};
  for (const auto& [type, title] : cards) {
    SCOPED_TRACE(title);
    const auto id = coordinator->add(title);
    model->setEnabled(id, type, false);  // as the removal leaves it
    const std::size_t before = coordinator->builds.size();
    model->build(id, type);
    ASSERT_TRUE(driveUntil([&] { return coordinator->builds.size() == before + 1; }));
    if (type == IndexType::body) {
      EXPECT_FALSE(coordinator->library.back().indexingEnabled) << "no body index to use yet";
    }
    writeFuzzyFiles(id);
    coordinator->usable[id] = type == IndexType::fuzzy;
    coordinator->alsoUsable.insert({id, type});
    coordinator->builds.back()->succeed();
    ASSERT_TRUE(driveUntil([&] { return model->status().rows.empty(); }));
    refresh();
    EXPECT_EQ(card(id, title).state, IndexCardState::enabled);
  }
}

// A build that ran out of space: the card is failed, and its tooltip (the help) says why in the
// interface language, not only "Build failed".
TEST_F(ModelTest, AFailedBuildSaysWhyInItsCardsTooltip) {
  const auto id = coordinator->add("Full");
  model->build(id, IndexType::fullText);
  ASSERT_TRUE(driveUntil([&] { return coordinator->builds.size() == 1; }));
  coordinator->builds.back()->failForWantOfSpace();
  ASSERT_TRUE(driveUntil([&] { return card(id, "Full text").state == IndexCardState::failed; }));
  EXPECT_EQ(card(id, "Full text").help,
            "Indexes every article's body text for in-article search — heavy.\n\n"
            "Build failed: No space left on device.");
  model->setUiLocale("de");
  ASSERT_TRUE(driveUntil([&] { return card(id, "Full text").state == IndexCardState::failed; }));
  EXPECT_TRUE(card(id, "Full text").help.ends_with("\n\nErstellung fehlgeschlagen: Kein Speicherplatz mehr auf dem Gerät."))
      << card(id, "Full text").help;
  EXPECT_EQ(card(id, "Fuzzy").help.find("fehlgeschlagen"), std::string::npos) << "only the failed card says so";
}

// An index found damaged while its dictionary is loaded (its file marked so, and not built again
// yet) is named damaged on its card at the next refresh, with the build offered; a file whose
// build stopped midway is not called damaged.
TEST_F(ModelTest, ACardForAnIndexMarkedDamagedSaysSo) {
  const auto writeIndexFile = [&](const dict::Uuid& id, const char* name, std::string_view state) {
    fs::create_directories(folderOf(id));
    library::sqlite::Database database(folderOf(id) / name, library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWriteCreate);
    database.write([&](library::sqlite::Connection& c) {
      c.execute("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
      library::writeMeta(c, library::MetaKey::buildState, state);
    });
  };
  struct Case {
    IndexType type;
    const char* title;
    std::vector<std::pair<const char*, std::string_view>> files;
    IndexCardState state;
  };
  const Case cases[] = {
      {IndexType::body, "Body", {{"body.sqlite", library::kBuildStateDamaged}}, IndexCardState::failed},
      {IndexType::fuzzy,
       "Fuzzy",
       {{"fuzzy.sqlite", library::kBuildStateComplete}, {"phonetic.sqlite", library::kBuildStateDamaged}},
       IndexCardState::failed},
      {IndexType::fullText, "Full text", {{"fulltext.sqlite", library::kBuildStateDamaged}}, IndexCardState::failed},
      {IndexType::fullText, "Full text", {{"fulltext.sqlite", library::kBuildStateBuilding}}, IndexCardState::noFile},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.title) + " " + std::string(test.files.back().second));
    const auto id = coordinator->add(test.title);
    for (const auto& [name, state] : test.files) writeIndexFile(id, name, state);
    refresh();
    const IndexCard card = this->card(id, test.title);
    EXPECT_EQ(card.state, test.state);
    EXPECT_EQ(card.help.ends_with("\n\nThe index file is damaged."), test.state == IndexCardState::failed) << card.help;
  }
}

}  // namespace
}  // namespace tarnwick::indexing_panel
