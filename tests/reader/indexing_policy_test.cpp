// The indexing policy over a stand-in coordinator and a recording build queue: which builds a
// newly added dictionary gets, that each dictionary is considered once, body adoption and
// removal. Every call lands in one ordered log.
#include "reader/indexing_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_coordinator.h"
#include "forged_log.h"
#include "l10n/indexing_log.h"
#include "runtime/log.h"

namespace tarnwick::reader {
namespace {

using library::IndexType;
using testing::DictionarySwitches;
using testing::FakeCoordinator;
using testing::makeDictionary;

// A's id sorts before B's, which fits the order in which the adoption test expects the two to be
// asked about.
const dict::Uuid kA = *dict::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const dict::Uuid kB = *dict::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");

// Nothing is built here and no build ever reports its end. A test plays a finished build itself,
// by filling the coordinator's bodyUsable and calling indexingDidUpdate.
class RecordingQueue final : public indexing::IndexBuildEnqueuing {
 public:
  explicit RecordingQueue(std::shared_ptr<FakeCoordinator> coordinator) : coordinator_(std::move(coordinator)) {}
  void enqueue(const dict::Uuid& id, IndexType type) override {
    coordinator_->calls.push_back(fmt::format("enqueue {} {}", library::rawValue(type), coordinator_->name(id)));
  }
  void cancel(const dict::Uuid& id, IndexType type) override {
    coordinator_->calls.push_back(fmt::format("cancel {} {}", library::rawValue(type), coordinator_->name(id)));
  }

 private:
  std::shared_ptr<FakeCoordinator> coordinator_;
};

// The policy's callbacks capture this, so a Fixture must stay where it was made: a copy's policy
// would go on reading the first one's fields. The policy is declared last because it is built from
// the coordinator above it, and so that it is destroyed before the fields its callbacks use.
struct Fixture {
  std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
  bool autoBuild = true;
  // Counts how often the policy asks for the setting, which shows whether a dictionary was
  // considered again.
  int autoBuildReads = 0;
  std::set<dict::Uuid> userAdded;
  std::vector<std::string> log;
  IndexingPolicy policy{coordinator, std::make_shared<RecordingQueue>(coordinator),
                        [this] {
                          // The setting is read at the time of the call, so a test can change
                          // autoBuild between two reconciles.
                          ++autoBuildReads;
                          return autoBuild;
                        },
                        [this](const dict::Uuid& id) { return userAdded.contains(id); },
                        [this](std::string_view line) { log.emplace_back(line); }};
};

// A restored dictionary whose build a kill or a quit stopped midway: the window's policy queues
// that build again (it continues from its checkpoint), whatever the automatic building setting.
TEST(IndexingPolicy, TheWindowResumesTheBuildsAKillStopped) {
  struct Case {
    const char* name;
    bool resumes;  // the host asks for it (the window)
    // Whether the body index is already in use. If it is, a resumed body build is queued but there
    // is nothing left to adopt.
    bool indexingEnabled;
    bool fuzzyEnabled;
    bool fullTextEnabled;
    // A stopped build is queued again only if its type is still switched on. With fuzzy and full
    // text stopped but both switched off, the expected calls are empty.
    std::vector<IndexType> interrupted;
    std::vector<std::string> calls;
    bool pendingAdoption;
  };
  // The first row shows both effects of a stopped body build: indexingEnabled is false, so
  // "enqueue Body A" comes first and A then waits for adoption. The third row has the same stopped
  // build with indexingEnabled true, and pendingAdoption is false.
  const std::vector<Case> cases = {
      {"body and full text stopped", true, false, true, true, {IndexType::body, IndexType::fullText},
       {"enqueue Body A", "enqueue Full text A"}, true},
      {"fuzzy stopped", true, true, true, true, {IndexType::fuzzy}, {"enqueue Fuzzy A"}, false},
      {"a stopped body build of a body index in use", true, true, true, true, {IndexType::body},
       {"enqueue Body A"}, false},
      {"stopped, but the types are switched off since", true, false, false, false,
       {IndexType::fuzzy, IndexType::fullText}, {}, false},
      {"nothing stopped", true, false, true, true, {}, {}, false},
      {"a command-line reader", false, false, true, true, {IndexType::body, IndexType::fullText}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // With the setting off and userAdded left empty, the rule for added dictionaries has no reason
    // to queue anything, so the calls seen come from resuming alone.
    f.autoBuild = false;
    // The switches are passed by position, full text before fuzzy, while Case lists fuzzy first.
    // Swapping them would still compile.
    f.coordinator->library = {library::ManagedDictionary(kA, std::nullopt,
                                                         std::make_shared<testing::StubSource>("A", dict::DictionaryFormat::dsl),
                                                         std::nullopt, true, c.indexingEnabled, c.fullTextEnabled,
                                                         c.fuzzyEnabled, true)};
    for (const IndexType type : c.interrupted) f.coordinator->interrupted.insert(indexing::IndexUnit{kA, type});
    // Set before the first reconcile, because that is the pass that considers A.
    f.policy.setResumesInterruptedBuilds(c.resumes);
    f.policy.reconcile();
    EXPECT_EQ(f.coordinator->calls, c.calls);
    EXPECT_EQ(f.policy.pendingBodyAdopt().contains(kA), c.pendingAdoption);
    // Considered once: a later change of the library queues nothing again.
    const std::size_t calls = f.coordinator->calls.size();
    // The call list only grows, so an unchanged size means the second pass neither queued nor
    // asked anything.
    f.policy.reconcile();
    EXPECT_EQ(f.coordinator->calls.size(), calls);
  }
}

// A fuzzy or full-text index switched on whose build never began (no file at all: it was still
// waiting when the program ended) follows the rule of a stopped one: the window queues it.
TEST(IndexingPolicy, TheWindowQueuesTheBuildsThatNeverBegan) {
  struct Case {
    const char* name;
    bool fuzzyEnabled;
    bool fullTextEnabled;
    // Kept apart from the interrupted set of the test above: these units have no file to continue
    // from.
    std::vector<IndexType> neverBegun;
    std::vector<std::string> calls;
  };
  // In the first row fuzzy is switched on too, but it is not listed as never begun, so only full
  // text is queued.
  const std::vector<Case> cases = {
      {"full text never begun", true, true, {IndexType::fullText}, {"enqueue Full text A"}},
      {"both never begun", true, true, {IndexType::fuzzy, IndexType::fullText},
       {"enqueue Fuzzy A", "enqueue Full text A"}},
      {"no file, and switched off", false, false, {IndexType::fuzzy, IndexType::fullText}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.autoBuild = false;
    // The body index counts as in use in each row, which keeps body builds and adoption out of
    // this table.
    f.coordinator->library = {library::ManagedDictionary(kA, std::nullopt,
                                                         std::make_shared<testing::StubSource>("A", dict::DictionaryFormat::dsl),
                                                         std::nullopt, true, true, c.fullTextEnabled, c.fuzzyEnabled, true)};
    for (const IndexType type : c.neverBegun) f.coordinator->neverBegun.insert(indexing::IndexUnit{kA, type});
    f.policy.setResumesInterruptedBuilds(true);
    f.policy.reconcile();
    EXPECT_EQ(f.coordinator->calls, c.calls);
  }
}

// Two conditions come first: the user added the dictionary and automatic building is on. If either
// fails, there is no call and no log line. Otherwise the policy switches fuzzy and full text on,
// asks whether each needs a build, and queues body, fuzzy and full text in that order. Body is
// queued only if its switch is on, its index is not yet in use and the format has managed
// indexing.
TEST(IndexingPolicy, AnAddedDictionaryGetsTheBuildsItNeeds) {
  struct Case {
    const char* name;
    DictionarySwitches switches;
    bool autoBuild;
    bool userAdded;
    // The answers the coordinator gives to the needsFuzzy and needsFullText questions. They decide
    // what is queued, not whether the types are switched on.
    bool fuzzyNeeded;
    bool fullTextNeeded;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    bool pendingAdoption;
  };
  // These four calls open each row that passes the first two conditions, even the one where no
  // build follows.
  const std::vector<std::string> enableBoth = {"enable Fuzzy A", "enable Full text A", "needsFuzzy A",
                                               "needsFullText A"};
  auto with = [&](std::vector<std::string> more) {
    auto all = enableBoth;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Take "body only": an XDXF dictionary with its body switch on, its index not in use and both
  // needs false. The four opening calls are followed by "enqueue Body A" alone, the log line says
  // body=true and the other two false, and A waits for adoption.
  const std::vector<Case> cases = {
      {"all three wanted, queued body first",
       {},
       true,
       true,
       true,
       true,
       with({"enqueue Body A", "enqueue Fuzzy A", "enqueue Full text A"}),
       {"[policy] auto-index on add A: body=true fuzzy=true fullText=true"},
       true},
      {"restored at start-up", {}, true, false, true, true, {}, {}, false},
      {"added while automatic building is off", {}, false, true, true, true, {}, {}, false},
      {"a format without managed indexing",
       {false, true, dict::DictionaryFormat::stardict},
       true,
       true,
       true,
       false,
       with({"enqueue Fuzzy A"}),
       {"[policy] auto-index on add A: body=false fuzzy=true fullText=false"},
       false},
      {"body switch off",
       {false, false, dict::DictionaryFormat::dsl},
       true,
       true,
       false,
       true,
       with({"enqueue Full text A"}),
       {"[policy] auto-index on add A: body=false fuzzy=false fullText=true"},
       false},
      {"body index already in use",
       {true, true, dict::DictionaryFormat::dsl},
       true,
       true,
       false,
       false,
       enableBoth,
       {"[policy] auto-index on add A: body=false fuzzy=false fullText=false"},
       false},
      {"body only",
       {false, true, dict::DictionaryFormat::xdxf},
       true,
       true,
       false,
       false,
       with({"enqueue Body A"}),
       {"[policy] auto-index on add A: body=true fuzzy=false fullText=false"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.coordinator->library = {makeDictionary(kA, "A", c.switches)};
    f.autoBuild = c.autoBuild;
    if (c.userAdded) f.userAdded.insert(kA);
    f.coordinator->fuzzyNeeded[kA] = c.fuzzyNeeded;
    f.coordinator->fullTextNeeded[kA] = c.fullTextNeeded;
    f.policy.reconcile();
    EXPECT_EQ(f.coordinator->calls, c.calls);
    EXPECT_EQ(f.log, c.log);
    // Holds for the rows that queue nothing as well: a dictionary restored at start-up, or added
    // while building is off, counts as considered.
    EXPECT_TRUE(f.policy.reconciled().contains(kA));
    // Adoption is pending exactly in the rows where a body build was queued.
    EXPECT_EQ(f.policy.pendingBodyAdopt().contains(kA), c.pendingAdoption);
  }
}

TEST(IndexingPolicy, EachDictionaryIsConsideredOnce) {
  Fixture f;
  f.coordinator->library = {makeDictionary(kA, "A")};
  f.userAdded = {kA, kB};
  f.autoBuild = false;
  f.policy.reconcile();
  // One dictionary considered, one read of the setting.
  EXPECT_EQ(f.autoBuildReads, 1);
  // Switching automatic building on later does not index A; B, added now, is indexed.
  f.autoBuild = true;
  f.coordinator->library.push_back(makeDictionary(kB, "B"));
  f.policy.reconcile();
  // B has no entry in fuzzyNeeded or fullTextNeeded, so both questions are asked but only the body
  // build is queued. A does not appear at all, though autoBuild is now true.
  EXPECT_EQ(f.coordinator->calls,
            (std::vector<std::string>{"enable Fuzzy B", "enable Full text B", "needsFuzzy B", "needsFullText B",
                                      "enqueue Body B"}));
  EXPECT_EQ(f.log.size(), 1u);
  f.coordinator->calls.clear();
  f.policy.reconcile();
  f.coordinator->library.erase(f.coordinator->library.begin());
  f.policy.reconcile();
  EXPECT_TRUE(f.coordinator->calls.empty());
  EXPECT_EQ(f.log.size(), 1u);
  // A was erased from the library above, yet its id stays in the set.
  EXPECT_EQ(f.policy.reconciled(), (std::set<dict::Uuid>{kA, kB}));
}

// A queued body build puts its dictionary in the pending set. At each update the policy asks the
// coordinator about the pending ones, switches on the body index of those that are usable, and
// drops them from the set.
TEST(IndexingPolicy, AdoptsBodyIndexesOnceTheyAreUsable) {
  Fixture f;
  f.coordinator->library = {makeDictionary(kA, "A"), makeDictionary(kB, "B")};
  f.userAdded = {kA, kB};
  f.policy.reconcile();
  f.coordinator->calls.clear();
  f.log.clear();

  f.coordinator->bodyUsable = {kB};
  // The update itself is empty: what gets adopted depends on the coordinator's answers, not on
  // what the update carries.
  f.policy.indexingDidUpdate({});
  EXPECT_EQ(f.coordinator->calls, (std::vector<std::string>{"usable Body A", "usable Body B", "enable Body B"}));
  // This line names the dictionary by the first eight digits of its id in upper case, not by its
  // title.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[policy] adopt body index for BBBBBBBB"}));
  EXPECT_EQ(f.policy.pendingBodyAdopt(), (std::set<dict::Uuid>{kA}));

  f.coordinator->calls.clear();
  f.coordinator->bodyUsable = {kA, kB};
  f.policy.indexingDidUpdate({});
  // B has left the pending set, so it is not asked about again although it is still usable.
  EXPECT_EQ(f.coordinator->calls, (std::vector<std::string>{"usable Body A", "enable Body A"}));
  EXPECT_TRUE(f.policy.pendingBodyAdopt().empty());

  // Nothing pending: the coordinator is not asked.
  f.coordinator->calls.clear();
  f.policy.indexingDidUpdate({});
  EXPECT_TRUE(f.coordinator->calls.empty());
}

// Removing the fuzzy index is enough to end a pending body adoption, whichever type was waiting.
TEST(IndexingPolicy, RemovingAnyIndexEndsThePendingAdoption) {
  Fixture f;
  f.coordinator->library = {makeDictionary(kA, "A")};
  f.userAdded = {kA};
  f.policy.reconcile();
  ASSERT_TRUE(f.policy.pendingBodyAdopt().contains(kA));
  f.coordinator->calls.clear();
  f.log.clear();

  f.policy.remove(kA, IndexType::fuzzy, true);
  EXPECT_EQ(f.log, (std::vector<std::string>{"[policy] remove Fuzzy deleteShared=true"}));
  // The cancel comes before the removal, so a build still queued or running is told to stop before
  // its index goes.
  EXPECT_EQ(f.coordinator->calls, (std::vector<std::string>{"cancel Fuzzy A", "remove Fuzzy A shared=true"}));
  EXPECT_TRUE(f.policy.pendingBodyAdopt().empty());

  f.coordinator->calls.clear();
  // Made usable on purpose: without the removal, the next update would adopt it, so the silence
  // below can only come from the emptied pending set.
  f.coordinator->bodyUsable = {kA};
  f.policy.indexingDidUpdate({});
  EXPECT_TRUE(f.coordinator->calls.empty()) << "a removed dictionary's body index is not adopted";
}

}  // namespace
}  // namespace tarnwick::reader

namespace tarnwick::reader {
namespace {

// A title that tries to forge a log line stays on the policy's line, its characters made visible:
// the line of a dictionary added and the line of builds resumed.
TEST(IndexingPolicy, AHostileTitleStaysOnItsLine) {
  const std::string title(testing::kForgingText);
  const std::string shown(testing::kForgingTextLogged);
  // Two fixtures, because a policy considers a dictionary once and the two log lines come from
  // different rules: one for an added dictionary, one for a stopped build.
  Fixture added;
  added.coordinator->library = {makeDictionary(kA, title)};
  added.coordinator->fuzzyNeeded[kA] = true;
  added.userAdded = {kA};
  added.policy.reconcile();
  Fixture resumed;
  // By position, the body index is in use, full text is off and fuzzy is on, hence body=false
  // fuzzy=true fullText=false in the expected line.
  resumed.coordinator->library = {library::ManagedDictionary(
      kA, std::nullopt, std::make_shared<testing::StubSource>(title, dict::DictionaryFormat::dsl), std::nullopt, true,
      true, false, true, true)};
  resumed.coordinator->interrupted.insert(indexing::IndexUnit{kA, IndexType::fuzzy});
  resumed.policy.setResumesInterruptedBuilds(true);
  resumed.policy.reconcile();
  // Comparing the whole vector also shows that the title produced no second entry.
  EXPECT_EQ(added.log, std::vector<std::string>{"[policy] auto-index on add " + shown +
                                                ": body=true fuzzy=true fullText=false"});
  EXPECT_EQ(resumed.log, std::vector<std::string>{"[policy] resume interrupted builds of " + shown +
                                                  ": body=false fuzzy=true fullText=false"});
}

// Without a sink of its own the policy writes to the one indexing log: the subsystem and
// category of every other indexing line, at notice.
TEST(IndexingPolicy, WritesToTheOneIndexingLog) {
  std::vector<runtime::LogRecord> records;
  // The texts are copied while the sink runs, so the check below does not depend on what a kept
  // record's message refers to afterwards.
  std::vector<std::string> messages;
  auto previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    records.push_back(record);
    messages.emplace_back(record.message);
  });
  auto coordinator = std::make_shared<FakeCoordinator>();
  // The null last argument is the missing sink, which sends the policy's lines to the shared log.
  IndexingPolicy policy{coordinator, std::make_shared<RecordingQueue>(coordinator), [] { return true; },
                        [](const dict::Uuid&) { return true; }, nullptr};
  policy.remove(kA, IndexType::fuzzy, false);
  // The sink is global and captures two locals by reference. It is put back before the first
  // ASSERT, which returns from the test on failure and would otherwise leave later log lines
  // writing to destroyed vectors.
  runtime::setLogSink(std::move(previous));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].subsystem, l10n::indexingLog().subsystem());
  EXPECT_EQ(records[0].category, l10n::indexingLog().category());
  // The two checks above would still pass if the shared log were renamed; the literal names here
  // would not.
  EXPECT_EQ(records[0].subsystem, "com.vantor.Pewterbook");
  EXPECT_EQ(records[0].category, "indexing");
  EXPECT_EQ(records[0].level, runtime::LogLevel::notice);
  EXPECT_EQ(messages[0], "[policy] remove Fuzzy deleteShared=false");
}

}  // namespace
}  // namespace tarnwick::reader
