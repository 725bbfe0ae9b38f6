// Capturing the reader into a snapshot and merging one back, over a stand-in reader: which files
// are loaded (hostile paths never), enabled switches and order, groups by name, history left out
// when it cannot be read, a closed session, and the summary texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "backup/reader_snapshot.h"
#include "settings/user_settings.h"
#include "temp_dir.h"

namespace tarnwick::backup {
namespace {

namespace fs = std::filesystem;
using settings::UserSettings;

// An in-memory reader that the merge drives through its port. Each callback runs before the call
// returns, so a test can look at the outcome straight after merge. The vectors record what was
// asked of the reader, and the switches close the session or make a store refuse its write.
class FakePort final : public ReaderSnapshotPort {
 public:
  FakePort() : store(settings::SettingsStore::open("merge", folder.path())) {}

  bool isClosed() const override { return closed; }
  // The pointer stays owned by the port and is valid as long as the port lives.
  settings::SettingsStore* settingsStore() const override { return store.get(); }
  std::vector<LiveDictionary> dictionaries() const override { return live; }
  std::vector<LiveGroup> groups() const override { return liveGroups; }
  void ensureStore(std::function<void()> done) override { done(); }
  // Every path asked for is recorded first, so `loaded` also holds files that fail. A loaded file
  // gets a new id and starts switched on; a record that wants it off depends on the library change
  // that follows.
  void loadFiles(std::vector<fs::path> paths, std::function<void(std::vector<std::string>)> done) override {
    std::vector<std::string> failures;
    for (const auto& p : paths) {
      loaded.push_back(p);
      if (p.filename() == "broken.dsl") {
        failures.push_back("broken.dsl: damaged");
        continue;
      }
      live.push_back({dict::Uuid::random(), p, "dsl", true, false});
    }
    // The session closes after the files are in but before the merge continues, the moment at
    // which the merge has to look at isClosed again.
    if (closeWhileLoading) closed = true;
    done(std::move(failures));
  }
  // Runs both parts in order on the calling thread and counts the call.
  void inBackground(std::function<void()> work, std::function<void()> then) override {
    ++backgroundRuns;
    work();
    then();
  }
  // Applies one batch of switches, order and groups to the live lists. The batch is recorded
  // before the failure switch is read, so a refused one can be seen too, while a refusal returns
  // before anything has changed.
  void applyLibrary(library::LibraryChanges changes, std::function<void(std::optional<std::string>)> done) override {
    batches.push_back(changes);
    if (failLibrary) return done("the dictionary registry could not be saved: disk full");
    for (const auto& s : changes.enabled) {
      for (auto& d : live) {
        if (d.id == s.id) d.enabled = s.enabled;
      }
    }
    // An empty order means that the batch does not reorder; the lists stay as they are.
    if (!changes.order.empty()) reorder(changes.order);
    // A group without an `existing` id is created. Otherwise the member list of the live group is
    // replaced as a whole, not added to.
    for (const auto& g : changes.groups) {
      if (!g.existing) {
        liveGroups.push_back({dict::Uuid::random(), g.name, g.memberIDs});
        continue;
      }
      for (auto& live : liveGroups) {
        if (live.id == *g.existing) live.memberIDs = g.memberIDs;
      }
    }
    done(std::nullopt);
  }
  // Hands out the test's value as it is; nullopt plays the history that could not be read.
  void exportHistory(std::function<void(std::optional<std::vector<SettingsSnapshot::HistoryEntry>>)> done) override {
    done(history);
  }
  // A failure reports only an error and keeps no entries. A success remembers the entries and the
  // replace flag, and returns the line that the summary will contain.
  void applyHistory(std::vector<SettingsSnapshot::HistoryEntry> entries, bool replace, std::string,
                    std::function<void(StageOutcome)> done) override {
    if (failHistory) return done({std::nullopt, "the history could not be saved: disk full"});
    appliedHistory = std::move(entries);
    replaced = replace;
    done({"history (" + std::to_string(appliedHistory.size()) + " imported)", std::nullopt});
  }
  // Rebuilds the list in two passes: first the ids named by the order, then the dictionaries it
  // does not name, in their earlier sequence. With a, c, b live and the order c, b the result is
  // c, b, a. No dictionary is lost if the order leaves it out.
  void reorder(const std::vector<dict::Uuid>& order) {
    orders.push_back(order);
    std::vector<LiveDictionary> next;
    for (const auto& id : order) {
      const auto it = std::find_if(live.begin(), live.end(), [&](const auto& d) { return d.id == id; });
      // Unknown ids are skipped, and a repeated id keeps its first place.
      if (it != live.end() && std::none_of(next.begin(), next.end(), [&](const auto& d) { return d.id == id; })) next.push_back(*it);
    }
    for (const auto& d : live) {
      if (std::none_of(next.begin(), next.end(), [&](const auto& n) { return n.id == d.id; })) next.push_back(d);
    }
    live = std::move(next);
  }
  // Counts the notices, so a test can tell that the merge spoke up after writing settings, and how
  // often.
  void settingsImported() override { ++settingsNotices; }

  // Declared before the store because members are built in this order and the store opens inside
  // the folder. In the other direction, the store is gone before the folder is.
  testing::TempDir folder;
  std::shared_ptr<settings::SettingsStore> store;
  std::vector<LiveDictionary> live;
  std::vector<LiveGroup> liveGroups;
  // Empty at the start, so a capture finds the history unreadable until a test sets one.
  std::optional<std::vector<SettingsSnapshot::HistoryEntry>> history;
  std::vector<fs::path> loaded;
  std::vector<std::vector<dict::Uuid>> orders;
  std::vector<library::LibraryChanges> batches;
  std::vector<SettingsSnapshot::HistoryEntry> appliedHistory;
  bool replaced = false;
  bool closed = false;
  bool closeWhileLoading = false;
  bool failLibrary = false;
  bool failHistory = false;
  int settingsNotices = 0;
  int backgroundRuns = 0;
};

const std::set<SnapshotCategory> kAll{kAllCategories[0], kAllCategories[1], kAllCategories[2], kAllCategories[3]};

// Runs one merge and returns its summary. The snapshot is copied into shared ownership, so the
// caller can change its own and merge again. A merge that never reports fails here.
std::string merge(const std::shared_ptr<FakePort>& port, const SettingsSnapshot& snapshot,
                  const std::set<SnapshotCategory>& categories = kAll, bool replace = false) {
  std::optional<std::string> summary;
  mergeSnapshot(port, std::make_shared<const SettingsSnapshot>(snapshot), categories, replace, "en",
                [&](std::string s) { summary = std::move(s); });
  EXPECT_TRUE(summary.has_value());
  return summary.value_or("");
}

// Leaves a regular file with one byte in it; the stream is a temporary and is closed at the end of
// the statement.
fs::path touch(const fs::path& path) {
  std::ofstream(path) << "x";
  return path;
}

// The settings are absent, while dictionaries and groups are present even when their lists are
// empty. A merge can tell these two states apart.
SettingsSnapshot withDictionaries(std::vector<SettingsSnapshot::Dict> records, std::vector<SettingsSnapshot::Group> groups = {}) {
  SettingsSnapshot s;
  s.configuration = SettingsSnapshot::Configuration{std::nullopt, std::move(records), std::move(groups)};
  return s;
}

TEST(ReaderMerge, CaptureWritesStandardizedPathsAndLeavesUnreadableHistoryOut) {
  auto port = std::make_shared<FakePort>();
  const auto a = dict::Uuid::random(), b = dict::Uuid::random(), noFile = dict::Uuid::random();
  // "/data/./x/../English.dsl" is written as "/data/English.dsl". The second dictionary has no
  // file, so nothing in a backup could name it.
  port->live = {{a, fs::path("/data/./x/../English.dsl"), "dsl", true, true},
                {noFile, std::nullopt, "dsl", true, false},
                {b, fs::path("/data/b.ifo"), "stardict", false, false}};
  port->liveGroups = {{dict::Uuid::random(), "English", {b, noFile, a}}};
  UserSettings::articleZoom.write(port->store.get(), 1.25);
  std::optional<SettingsSnapshot> captured;
  captureSnapshot(*port, kAll, [&](SettingsSnapshot s) { captured = std::move(s); });
  ASSERT_TRUE(captured);
  ASSERT_TRUE(captured->configuration);
  EXPECT_EQ(captured->configuration->dictionaries,
            (std::vector<SettingsSnapshot::Dict>{{"/data/English.dsl", "dsl", true, true}, {"/data/b.ifo", "stardict", false, false}}));
  // The group names its members by the same standardized paths, in the group's own order b, a; the
  // member without a file drops out.
  EXPECT_EQ(captured->configuration->groups,
            (std::vector<SettingsSnapshot::Group>{{"English", {"/data/b.ifo", "/data/English.dsl"}}}));
  EXPECT_EQ(captured->configuration->settings->at("articleZoom"), settings::SettingValue(1.25));
  EXPECT_FALSE(captured->history.has_value()) << "a history that cannot be read is left out, never written empty";
  EXPECT_EQ(toJson(*captured).count("history"), 0u);

  // A history that was read and holds nothing is captured as an empty list, unlike the unreadable
  // one above. Asking for history alone leaves the configuration out.
  port->history = std::vector<SettingsSnapshot::HistoryEntry>{};
  captureSnapshot(*port, {SnapshotCategory::history}, [&](SettingsSnapshot s) { captured = std::move(s); });
  EXPECT_FALSE(captured->configuration);
  EXPECT_EQ(captured->history, std::vector<SettingsSnapshot::HistoryEntry>{});
}

// Seven records, each with its own fate. The relative path, the absent file and the path over the
// cap count as missing files; the FIFO, the device and the folder count as "not a file"; only the
// last is added.
TEST(ReaderMerge, HostilePathsAreSkippedItemByItemAndNeverOpened) {
  auto port = std::make_shared<FakePort>();
  const fs::path dir = port->folder.path();
  const fs::path good = touch(dir / "good.dsl");
  const fs::path fifo = dir / "pipe.dsl";
  // The mode lets this user read and write the pipe, so it is not turned down for its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const SettingsSnapshot snapshot = withDictionaries({
      {"good.dsl", "dsl", true, false},                           // relative
      {fifo.string(), "dsl", true, false},                        // a FIFO would block a reader
      {"/dev/zero", "dsl", true, false},                          // a device never ends
      {dir.string(), "dsl", true, false},                         // a folder that is no bundle
      {(dir / "absent.dsl").string(), "dsl", true, false},        // missing
      {"/" + std::string(kMaxImportedPath, 'a'), "dsl", true, false},  // over the cap
      {good.string(), "dsl", false, false},
  });
  // The FIFO, the device and the folder are there, but no file: said so, never counted missing.
  EXPECT_EQ(merge(port, snapshot, {SnapshotCategory::dictionaries}),
            "Imported: 1 dictionary added, 3 missing files skipped, 3 skipped: not a file (a folder, device or pipe).");
  // The other six never reached loadFiles. They must be sorted out beforehand, because merely
  // opening a pipe can wait for ever.
  EXPECT_EQ(port->loaded, std::vector<fs::path>{good});
  ASSERT_EQ(port->live.size(), 1u);
  // loadFiles added the file switched on; the record's "off" was applied afterwards.
  EXPECT_FALSE(port->live[0].enabled);
}

// Paths are compared in standardized form, so a record can name a live dictionary in another
// spelling. The order of the records then becomes the order of the dictionaries.
TEST(ReaderMerge, DictionariesAreMatchedByPathOrderedAndNeverLoadedTwice) {
  auto port = std::make_shared<FakePort>();
  const fs::path dir = port->folder.path();
  const fs::path a = touch(dir / "a.dsl"), b = touch(dir / "b.dsl"), c = touch(dir / "c.dsl"), broken = touch(dir / "broken.dsl");
  const auto idA = dict::Uuid::random(), idC = dict::Uuid::random();
  port->live = {{idA, a, "dsl", true, false}, {idC, c, "dsl", true, false}};
  // The folder has to exist for "x/../c.dsl" to lead to the file on disk.
  fs::create_directory(dir / "x");
  const auto summary = merge(port, withDictionaries({
                                       {(dir / "x" / ".." / "c.dsl").string(), "dsl", false, true},  // c, spelled otherwise
                                       {b.string(), "madeUp", true, false},
                                       {b.string(), "dsl", true, false},  // repeated: loaded once, first place kept
                                       {broken.string(), "dsl", true, false},
                                   }),
                             {SnapshotCategory::dictionaries});
  // The failure's own text comes first, then the number of dictionaries that were really added;
  // the failed file is not counted.
  EXPECT_EQ(summary, "Imported: broken.dsl: damaged, 1 dictionary added.");
  // c was live already and is not loaded again, and b appears once although two records name it.
  // The unknown type "madeUp" does not keep b from loading.
  EXPECT_EQ(port->loaded, (std::vector<fs::path>{b, broken}));
  // Two were live and b was added; the broken file leaves no entry.
  ASSERT_EQ(port->live.size(), 3u);
  EXPECT_EQ(port->live[0].id, idC);
  EXPECT_FALSE(port->live[0].enabled);
  EXPECT_EQ(port->live[1].path, b);
  EXPECT_EQ(port->live[2].id, idA) << "unmentioned dictionaries follow in their previous order";
  // The two are c and b. The broken file never got an id, so it has no place in the order.
  EXPECT_EQ(port->orders.back().size(), 2u) << "a repeated path appears once in the order";

  // Everything present already: nothing added, the part still says so.
  EXPECT_EQ(merge(port, withDictionaries({{a.string(), "dsl", true, false}}), {SnapshotCategory::dictionaries}),
            "Imported: 0 dictionaries added.");
}

TEST(ReaderMerge, GroupsAreRefilledByNameOrCreated) {
  auto port = std::make_shared<FakePort>();
  const fs::path dir = port->folder.path();
  const auto idA = dict::Uuid::random(), idB = dict::Uuid::random();
  // These files are not created on disk: group members are matched against the live dictionaries
  // by path, and nothing is loaded for them.
  port->live = {{idA, dir / "a.dsl", "dsl", true, false}, {idB, dir / "b.dsl", "dsl", true, false}};
  const auto english = dict::Uuid::random();
  port->liveGroups = {{english, "English", {idA}}, {dict::Uuid::random(), "Other", {idB}}};
  const std::string a = (dir / "a.dsl").string(), b = (dir / "b.dsl").string();
  // "English" lists b, an unknown path, a, and b again, which leaves b and a. The entry whose name
  // is one character over the cap is skipped, so the summary counts two groups and not three.
  EXPECT_EQ(merge(port, withDictionaries({}, {{"English", {b, "/nowhere.dsl", a, b}}, {"New", {"/nowhere.dsl"}},
                                              {std::string(kMaxImportedName + 1, 'g'), {a}}}),
                  {SnapshotCategory::groups}),
            "Imported: 2 groups.");
  ASSERT_EQ(port->liveGroups.size(), 3u);
  // The group keeps its id, so it was refilled and not replaced by a new one of the same name.
  EXPECT_EQ(port->liveGroups[0].id, english);
  EXPECT_EQ(port->liveGroups[0].memberIDs, (std::vector<dict::Uuid>{idB, idA}));
  EXPECT_EQ(port->liveGroups[1].memberIDs, std::vector<dict::Uuid>{idB}) << "groups the file does not name stay";
  EXPECT_EQ(port->liveGroups[2].name, "New");
  // A group is created even when none of its members is known here.
  EXPECT_TRUE(port->liveGroups[2].memberIDs.empty());

  // Entries of one name (the same once composed) fill one group: the summary counts that one.
  EXPECT_EQ(merge(port, withDictionaries({}, {{"Caf\u00e9", {a}}, {"Cafe\u0301", {b}}, {"Caf\u00e9", {a, b}}, {"Caf\u00e9", {}},
                                              {"Caf\u00e9", {b}}}),
                  {SnapshotCategory::groups}),
            "Imported: 1 group.");
  ASSERT_EQ(port->liveGroups.size(), 4u);
  EXPECT_EQ(port->liveGroups[3].memberIDs, std::vector<dict::Uuid>{idB}) << "the last entry of the name fills it";
}

TEST(ReaderMerge, SettingsHistoryAndTheSummary) {
  auto port = std::make_shared<FakePort>();
  SettingsSnapshot s;
  // One valid number, one colour that is not a colour, and one switch. The bad value has to be
  // passed over by itself, without losing the two others.
  s.configuration = SettingsSnapshot::Configuration{
      std::map<std::string, settings::SettingValue>{{"indexingWorkers", settings::SettingValue(3.0)},
                                                    {"articleBackgroundHex", settings::SettingValue("000}</style><script>")},
                                                    {"fuzzyFallback", settings::SettingValue(false)}},
      std::nullopt, std::nullopt};
  // Of the three queries only "ok" can be used: the second is one character over the cap and the
  // third is empty. That gives the "1 imported" of the summary.
  s.history = std::vector<SettingsSnapshot::HistoryEntry>{{"ok", {}}, {std::string(kMaxImportedQuery + 1, 'q'), {}}, {"", {}}};
  EXPECT_EQ(merge(port, s, kAll, true), "Imported: settings, history (1 imported).");
  EXPECT_EQ(UserSettings::indexingWorkers.value(port->store.get()), 3.0);
  // The notice has to come after the store was written, or a listener would read the old value.
  EXPECT_EQ(port->settingsNotices, 1) << "the running indexing service hears of the worker count";
  EXPECT_EQ(UserSettings::articleBackgroundHex.value(port->store.get()), "FEFDEB") << "markup is no colour";
  EXPECT_FALSE(UserSettings::fuzzyFallback.value(port->store.get()));
  EXPECT_TRUE(port->replaced);

  // Replacing with no usable entry would wipe the history: refused.
  port->appliedHistory.clear();
  SettingsSnapshot unusable;
  unusable.history = std::vector<SettingsSnapshot::HistoryEntry>{{"", {}}};
  EXPECT_EQ(merge(port, unusable, {SnapshotCategory::history}, true), "Nothing imported.");
  // The first snapshot had an entry that cannot be used, this one has no entry at all. Both end
  // the same way when replacing.
  unusable.history->clear();
  EXPECT_EQ(merge(port, unusable, {SnapshotCategory::history}, true), "Nothing imported.");
  EXPECT_TRUE(port->appliedHistory.empty());
  // Without replacing, an empty list does no harm, so it is applied and reported with a count of
  // 0.
  EXPECT_EQ(merge(port, unusable, {SnapshotCategory::history}, false), "Imported: history (0 imported).");

  // The snapshot holds neither dictionaries nor groups, so asking for just these leaves nothing to
  // do.
  EXPECT_EQ(merge(port, s, {SnapshotCategory::dictionaries, SnapshotCategory::groups}), "Nothing imported.");
  // A session already closed is noticed at the start, even though the snapshot has settings and
  // history to apply.
  port->closed = true;
  EXPECT_EQ(merge(port, s), "Import cancelled.");

  // A session that closes while files load stops before anything else is applied.
  auto closing = std::make_shared<FakePort>();
  closing->closeWhileLoading = true;
  const fs::path f = touch(closing->folder.path() / "f.dsl");
  // The file is loaded before the session closes, but its switch and the group "G" belong to the
  // step after loading, and that step no longer runs.
  EXPECT_EQ(merge(closing, withDictionaries({{f.string(), "dsl", false, false}}, {{"G", {f.string()}}})), "Import cancelled.");
  EXPECT_TRUE(closing->liveGroups.empty());
}

// A rendering equal to its key counts as untranslated. The keys include their placeholders,
// leading commas and trailing blank, so a text changed in the merge has to be changed here in the
// same way.
TEST(ReaderMerge, EveryTextOfTheMergeIsTranslated) {
  for (const char* key : {"Imported: ", "settings", "%@ dictionar%@ added", ", %@ missing file%@ skipped",
                          ", %@ skipped: not a file (a folder, device or pipe)", "%@ group%@",
                          "Nothing imported.", "Import cancelled.", "couldn't read section", "Dictionary reader",
                          "App settings", "Dictionaries (paths, enabled, order)", "Groups", "Lookup history"}) {
    EXPECT_NE(renderText(key, {}, "de"), key) << key;
  }
}

TEST(ReaderMerge, TheContributorDescribesItsCategoriesAndRefusesUnreadableSections) {
  auto port = std::make_shared<FakePort>();
  ReaderSnapshotContributor contributor(port);
  const auto categories = contributor.categories("en");
  ASSERT_EQ(categories.size(), 4u);
  EXPECT_EQ(categories[0], (CategoryDescriptor{"settings", "App settings", true}));
  EXPECT_EQ(categories[3], (CategoryDescriptor{"history", "Lookup history", false}));
  // The defaults are the categories described with true. History is described with false and has
  // to be chosen by the user.
  EXPECT_EQ(contributor.defaultCategories("en"), (std::set<std::string>{"settings", "dictionaries", "groups"}));
  // The section is an object, but its history is a number; a member of the wrong type makes the
  // whole section unreadable.
  EXPECT_EQ(std::get<ImportError>(contributor.decodeSection(nlohmann::json::parse(R"({"history": 5})"))),
            ImportError{Unreadable{}});
  // A section some other contributor decoded is not the reader's.
  struct Foreign final : DecodedSection {
    std::set<std::string> categories() const override { return {"history"}; }
  };
  std::optional<std::string> line;
  // The foreign section claims the category "history", which is not enough: its type decides. The
  // outcome is a line for the summary, not an exception.
  contributor.importSection(std::make_shared<Foreign>(), {"history"}, {false, "en"}, [&](std::string l) { line = l; });
  EXPECT_EQ(line, "couldn't read section");
  std::optional<std::string> section;
  // With no category chosen the section is an empty object, which is still valid JSON for the
  // file.
  contributor.exportSection({}, [&](std::string s) { section = s; });
  EXPECT_EQ(section, "{}");
}

// A backup whose reader section holds settings, `groups` groups (the first with `members` member
// paths) and `history` entries.
std::string backupOf(std::size_t groups, std::size_t members, std::size_t history) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < groups; ++i) {
    nlohmann::json paths = nlohmann::json::array();
    // Only the first group gets members, and j % 3 yields just three different paths, /d/0.dsl to
    // /d/2.dsl. A list of any length thus repeats them over and over.
    for (std::size_t j = 0; i == 0 && j < members; ++j) paths.push_back("/d/" + std::to_string(j % 3) + ".dsl");
    list.push_back({{"memberPaths", std::move(paths)}, {"name", "G" + std::to_string(i)}});
  }
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0; i < history; ++i) entries.push_back({{"createdAt", "2025-03-01T09:30:00Z"}, {"query", "q" + std::to_string(i)}});
  nlohmann::json section = {{"configuration", {{"groups", std::move(list)}, {"settings", {{"articleZoom", 1.75}}}}}};
  // With no entries the member is left out altogether, so such a backup has no history and not an
  // empty one.
  if (history > 0) section["history"] = std::move(entries);
  return nlohmann::json{{"modules", {{"dictionaryReader", std::move(section)}}}, {"schemaVersion", 1}}.dump();
}

// The first four cases each go over one limit and must change nothing; the last one sits exactly
// on all three limits and must be applied in full. An OverLimit carries the kind, the count found
// and the count allowed.
TEST(ReaderMerge, ABackupOverAnImportLimitIsRefusedWholeAndOneAtTheLimitsAppliesInOneBatch) {
  struct Case {
    std::size_t groups, members, history;
    std::optional<OverLimit> refused;
  };
  const Case cases[] = {
      {kMaxImportedGroups + 1, 0, 0, OverLimit{ImportLimit::groups, kMaxImportedGroups + 1, kMaxImportedGroups}},
      {10'000, 0, 0, OverLimit{ImportLimit::groups, 10'000, kMaxImportedGroups}},
      {1, kMaxGroupMembers + 1, 0, OverLimit{ImportLimit::groupMembers, kMaxGroupMembers + 1, kMaxGroupMembers}},
      {0, 0, kMaxImportedHistory + 1, OverLimit{ImportLimit::historyEntries, kMaxImportedHistory + 1, kMaxImportedHistory}},
      {kMaxImportedGroups, kMaxGroupMembers, kMaxImportedHistory, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string file = backupOf(c.groups, c.members, c.history);
    // Each case gets a new port, so nothing applied by one can show up in the next.
    auto port = std::make_shared<FakePort>();
    const auto known = dict::Uuid::random();
    // Of the three paths in backupOf only /d/1.dsl is live, so a full member list has to shrink to
    // this one id.
    port->live = {{known, fs::path("/d/1.dsl"), "dsl", true, false}};
    auto aggregator = makeReaderAggregator("Tarnwick", port);
    std::optional<ImportResult<std::string>> result;
    // Everything is selected, so nothing is held back by the choice of categories and a refusal
    // can come only from the limits.
    aggregator.importFile(file, aggregator.allSelections("en"), {false, "en"},
                          [&](ImportResult<std::string> r) { result = std::move(r); });
    ASSERT_TRUE(result.has_value());
    if (c.refused) {
      // The offer refuses the file already, so the user learns of it before choosing anything.
      EXPECT_EQ(std::get<ImportError>(aggregator.availableSelections(file)), ImportError{*c.refused}) << c.groups;
      ASSERT_TRUE(std::holds_alternative<ImportError>(*result));
      EXPECT_EQ(std::get<ImportError>(*result), ImportError{*c.refused});
      // Nothing of the file was applied, not even its settings.
      EXPECT_EQ(UserSettings::articleZoom.value(port->store.get()), 1.0);
      // The lists recorded by the port are empty as well, so the refusal came before the first
      // call to the library or the history.
      EXPECT_TRUE(port->batches.empty());
      EXPECT_TRUE(port->liveGroups.empty());
      EXPECT_TRUE(port->appliedHistory.empty());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(*result));
    // The counts are written out as numbers, so this text has to follow if the limits for groups
    // or history change.
    EXPECT_EQ(std::get<std::string>(*result), "Imported: settings, 1000 groups, history (100000 imported).");
    ASSERT_EQ(port->batches.size(), 1u) << "every group reaches the library in one batch";
    EXPECT_EQ(port->batches[0].groups.size(), kMaxImportedGroups);
    ASSERT_EQ(port->liveGroups.size(), kMaxImportedGroups);
    EXPECT_EQ(port->liveGroups[0].memberIDs, std::vector<dict::Uuid>{known}) << "10,000 paths, one dictionary, kept once";
    EXPECT_EQ(port->appliedHistory.size(), kMaxImportedHistory);
  }
}

// The parts run one after another: files are loaded, then the library batch is saved, then the
// history. A refused write ends the run there, and the summary names what was done before it.
TEST(ReaderMerge, AStoreThatRefusesItsWriteEndsTheImportAndSaysSo) {
  auto port = std::make_shared<FakePort>();
  const fs::path good = touch(port->folder.path() / "good.dsl");
  port->failLibrary = true;
  auto snapshot = withDictionaries({{good.string(), "dsl", false, false}}, {{"G", {good.string()}}});
  snapshot.history = std::vector<SettingsSnapshot::HistoryEntry>{{"q", {}}};
  EXPECT_EQ(merge(port, snapshot),
            "Imported: 1 dictionary added. Import failed: the dictionary registry could not be saved: disk full");
  // The file had been loaded before the batch was refused and stays in the list; the import does
  // not take earlier steps back.
  ASSERT_EQ(port->live.size(), 1u);
  EXPECT_TRUE(port->live[0].enabled) << "the switch went with the refused batch";
  EXPECT_TRUE(port->liveGroups.empty());
  EXPECT_TRUE(port->appliedHistory.empty()) << "nothing runs after a refused write";

  auto history = std::make_shared<FakePort>();
  history->failHistory = true;
  SettingsSnapshot s;
  // The settings map is present but empty, which still counts as a settings part and puts
  // "settings" into the summary.
  s.configuration = SettingsSnapshot::Configuration{std::map<std::string, settings::SettingValue>{}, std::nullopt, std::nullopt};
  s.history = std::vector<SettingsSnapshot::HistoryEntry>{{"q", {}}};
  EXPECT_EQ(merge(history, s), "Imported: settings. Import failed: the history could not be saved: disk full");
  // Nothing was applied before the failure, so the "Imported" half is left out and only the
  // failure remains.
  EXPECT_EQ(merge(history, s, {SnapshotCategory::history}), "Import failed: the history could not be saved: disk full");
}

}  // namespace
}  // namespace tarnwick::backup
