// A whole backup over real readers: one profile with Debian's WordNet and two DSL dictionaries,
// a group, switches, settings and history is exported; a fresh profile imports the file and holds
// the same library (order, enabled switches, groups), settings and history; a second import adds
// nothing; a refused file writes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/session_port.h"
#include "files.h"
#include "lookup/lookup_view_model.h"
#include "session/reader_composition.h"
#include "session/reader_facade.h"
#include "session_fixtures.h"
#include "settings/user_settings.h"
#include "installed.h"

namespace tarnwick::backup {
namespace {

namespace fs = std::filesystem;
using settings::UserSettings;
using tarnwick::testing::SessionHarness;

// Drives export and import through live reader sessions, each held by a Profile that pumps its
// event loop until a callback has delivered. The first test fills one profile, exports it, imports
// the file back into it and then twice into a second profile; only the file text and the expected
// path order pass between the two. The second imports a generated file of groups and compares a
// counter in the registry's header before and after to see how many commits it took. Both rely on
// Profile's constructor having waited for a ready session.
const fs::path kWordNet = "/usr/share/dictd/wn.index";

// A reader of its own profile, activated and restored.
struct Profile {
  // Declared first so that it is destroyed last: the reader is built on its host, ui and pool.
  SessionHarness h;
  std::unique_ptr<session::DictionaryReader> reader;
  std::shared_ptr<session::ReaderSession> session;
  std::shared_ptr<lookup::LookupViewModel> vm;
  // Optional because its port needs a session, which exists only after activation.
  std::optional<SnapshotAggregator> aggregator;

  Profile() {
    // Written before the reader is created, so the reader never runs in this profile without it.
    UserSettings::autoBuildOnAdd.write(h.host.defaults, false);
    reader = std::make_unique<session::DictionaryReader>(h.host, session::makeReaderServices(h.ui, h.pool));
    reader->activate();
    // The session is fetched only once the lifecycle is active. EXPECT is used because gtest's
    // fatal assertions cannot stand in a constructor, so a failed wait is reported and
    // construction goes on.
    EXPECT_TRUE(h.pump([&] { return reader->lifecycle().isActive(); }));
    session = reader->lifecycle().currentSession();
    vm = session::lookupViewModelOf(session);
    EXPECT_TRUE(h.pump([&] { return vm->startupState().kind == reader::LookupStartupState::Kind::ready; }));
    aggregator.emplace(makeReaderAggregator("Tarnwick", std::make_shared<SessionSnapshotPort>(session)));
  }
  ~Profile() {
    std::optional<bool> stopped;
    // Deactivation reports through a callback that writes to a local, so the destructor pumps
    // until it has run; only then are the members torn down.
    reader->deactivateAndWait([&](bool s) { stopped = s; });
    h.pump([&] { return stopped.has_value(); });
  }
  std::vector<fs::path> paths() const {
    std::vector<fs::path> list;
    // Follows the manager's order, so comparing two of these lists checks places as well as
    // contents. Each dictionary must have a source, since the result is dereferenced.
    for (const auto& d : session->manager()->dictionaries()) list.push_back(*d.sourceURL());
    return list;
  }
  std::string exportAll() {
    // The outer optional tells that the callback has run, the inner one whether it brought a file;
    // the return folds both failures into an empty string.
    std::optional<std::optional<std::string>> file;
    aggregator->exportFile(aggregator->allSelections("en"), [&](std::optional<std::string> f) { file = std::move(f); });
    EXPECT_TRUE(h.pump([&] { return file.has_value(); }));
    return file.value_or(std::nullopt).value_or("");
  }
  ImportResult<std::string> importAll(const std::string& file) {
    std::optional<ImportResult<std::string>> result;
    aggregator->importFile(file, aggregator->allSelections("en"), {false, "en"},
                           [&](ImportResult<std::string> r) { result = std::move(r); });
    EXPECT_TRUE(h.pump([&] { return result.has_value(); }));
    // If no result arrived, an error stands in for it, so a caller expecting the success message
    // fails instead of reading an empty optional.
    return result.value_or(ImportError{Unreadable{}});
  }
  std::size_t storedHistory() {
    std::optional<std::optional<std::vector<library::LookupHistoryRecord>>> records;
    vm->history().exportRecords([&](auto r) { records = std::move(r); });
    EXPECT_TRUE(h.pump([&] { return records.has_value(); }));
    // A failed export of the records counts as 0, the same as an empty history.
    return records && *records ? (*records)->size() : 0;
  }
};

TEST(BackupRoundTrip, ExportToAFreshProfileAndImportTwiceGivesTheSameReaderOnce) {
  if (!fs::exists(kWordNet)) TARNWICK_SKIP_OUTSIDE_CI(kWordNet << " is not installed");
  tarnwick::testing::TempDir files;
  // These copies lie outside both profiles and outlast the first, so the paths in the exported
  // file still lead to dictionaries when the second profile imports it.
  const fs::path harbour = files / "harbour.dsl", cyrillic = files / "sample.xdxf";
  fs::copy_file(fs::path(TARNWICK_TEST_DATA_DIR) / "dsl/sample.dsl", harbour);
  fs::copy_file(fs::path(TARNWICK_TEST_DATA_DIR) / "xdxf/sample.xdxf", cyrillic);

  std::string file;
  std::vector<fs::path> order;
  {
    // The block shuts this profile down before the fresh one starts.
    Profile source;
    source.vm->addFiles({harbour, kWordNet, cyrillic});
    // rfind from position 0 matches only at the start, so this waits for a message that begins
    // with "Add" and holds no "…".
    ASSERT_TRUE(source.h.pump([&] { const auto r = source.vm->published().scanResult.get(); return r && r->rfind("Add", 0) == 0 && r->find("…") == std::string::npos; }));
    ASSERT_EQ(source.session->manager()->dictionaries().size(), 3u) << source.vm->published().scanResult.get().value_or("");
    auto& manager = *source.session->manager();
    // The ids are copied before the reordering, so the indices below keep meaning the original
    // places.
    const auto ids = [&] {
      std::vector<dict::Uuid> v;
      for (const auto& d : manager.dictionaries()) v.push_back(d.id());
      return v;
    }();
    // The original third, first and second now stand in that order, which puts ids[0], disabled
    // next, at index 1.
    manager.setOrder({ids[2], ids[0], ids[1]});
    manager.setEnabled(false, ids[0]);
    const auto group = manager.createGroup("Mixed");
    manager.setGroupMembers(group, {ids[1], ids[2]});
    UserSettings::articleZoom.write(source.h.host.defaults, 1.75);
    UserSettings::fuzzyFallback.write(source.h.host.defaults, false);
    UserSettings::indexingWorkers.write(source.h.host.defaults, 3.0);
    source.vm->history().record("harbour");
    source.vm->history().record("serendipity");
    ASSERT_EQ(source.storedHistory(), 2u);
    order = source.paths();
    file = source.exportAll();
    // Back into the profile it came from: the stored look-ups keep milliseconds, the file whole
    // seconds, and still nothing is added.
    const auto again = source.importAll(file);
    ASSERT_TRUE(std::holds_alternative<std::string>(again));
    // Only the dictionary figure counts what was new: the group and both look-ups are reported
    // although the profile already held them.
    EXPECT_EQ(std::get<std::string>(again), "Imported: settings, 0 dictionaries added, 1 group, history (2 imported).");
    EXPECT_EQ(source.storedHistory(), 2u);
    EXPECT_EQ(source.paths(), order);
  }
  ASSERT_FALSE(file.empty());
  const auto parsed = nlohmann::json::parse(file);
  ASSERT_EQ(parsed["modules"]["dictionaryReader"]["history"].size(), 2u);

  Profile fresh;
  // A refused file changes nothing.
  EXPECT_TRUE(std::holds_alternative<ImportError>(fresh.importAll("{\"schemaVersion\": 7}")));
  EXPECT_TRUE(fresh.session->manager()->dictionaries().empty());

  const auto first = fresh.importAll(file);
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  EXPECT_EQ(std::get<std::string>(first), "Imported: settings, 3 dictionaries added, 1 group, history (2 imported).");
  EXPECT_EQ(fresh.paths(), order);
  const auto& dictionaries = fresh.session->manager()->dictionaries();
  EXPECT_EQ(std::count_if(dictionaries.begin(), dictionaries.end(), [](const auto& d) { return !d.enabled; }), 1);
  // Index 1 is where setOrder put ids[0]; with the count of one above, no other dictionary lost
  // its switch.
  EXPECT_FALSE(dictionaries[1].enabled) << "the disabled one keeps its switch and place";
  ASSERT_EQ(fresh.session->manager()->groups().size(), 1u);
  EXPECT_EQ(fresh.session->manager()->groups()[0].name, "Mixed");
  // The file names members by path, and both must have been found among the dictionaries this same
  // import added.
  EXPECT_EQ(fresh.session->manager()->groups()[0].memberIDs.size(), 2u);
  EXPECT_EQ(UserSettings::articleZoom.value(fresh.h.host.defaults), 1.75);
  EXPECT_FALSE(UserSettings::fuzzyFallback.value(fresh.h.host.defaults));
  EXPECT_EQ(fresh.session->indexing()->maxWorkers(), 3) << "the running indexing service takes the imported worker count";
  EXPECT_EQ(fresh.storedHistory(), 2u);

  const auto second = fresh.importAll(file);
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second), "Imported: settings, 0 dictionaries added, 1 group, history (2 imported).");
  EXPECT_EQ(fresh.paths(), order);
  // The group is reported as imported again, yet "Mixed" is not created a second time.
  EXPECT_EQ(fresh.session->manager()->groups().size(), 1u);
  EXPECT_EQ(fresh.storedHistory(), 2u) << "whole-second times match the stored milliseconds";
}

// The registry file of a profile.
fs::path registryFileIn(const fs::path& folder) {
  // Searches every level, so the test need not know where below the base folder the registry lies.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() == library::kRegistryFileName) return entry.path();
  }
  ADD_FAILURE() << "no registry under " << folder;
  return {};
}

// The file change counter of an SQLite file's header: one more for every committed write.
std::uint32_t committedWrites(const fs::path& file) {
  const auto bytes = tarnwick::testing::readBytes(file);
  std::uint32_t counter = 0;
  // Bytes 24 to 27 are read with the highest first: 00 00 01 02 gives 258. A file shorter than 25
  // bytes gives 0.
  for (std::size_t i = 24; i < 28 && i < bytes.size(); ++i) counter = (counter << 8) | bytes[i];
  return counter;
}

TEST(BackupRoundTrip, AThousandGroupsReachTheRegistryInOneTransactionWhileTheUiRuns) {
  tarnwick::testing::TempDir files;
  const fs::path harbour = files / "harbour.dsl";
  fs::copy_file(fs::path(TARNWICK_TEST_DATA_DIR) / "dsl/sample.dsl", harbour);
  Profile profile;
  profile.vm->addFiles({harbour});
  // Waiting for the metadata batches as well keeps a late write of theirs from raising the counter
  // during the import.
  ASSERT_TRUE(profile.h.pump([&] {
    return profile.session->manager()->dictionaries().size() == 1 && profile.session->manager()->runningMetadataBatches() == 0;
  }));
  nlohmann::json groups = nlohmann::json::array();
  for (std::size_t i = 0; i < kMaxImportedGroups; ++i) {
    // The second path belongs to no dictionary in the profile, so each group should end up with
    // one member out of two.
    groups.push_back({{"memberPaths", {harbour.string(), "/nowhere.dsl"}}, {"name", "G" + std::to_string(i)}});
  }
  const std::string file =
      nlohmann::json{{"modules", {{"dictionaryReader", {{"configuration", {{"groups", groups}}}}}}}, {"schemaVersion", 1}}.dump();
  const fs::path registry = registryFileIn(profile.h.base.path());
  // Read after the setup has settled and before the import starts, so the difference belongs to
  // the import.
  const auto before = committedWrites(registry);

  std::optional<ImportResult<std::string>> result;
  profile.aggregator->importFile(file, {{"dictionaryReader", {"groups"}}}, {false, "en"},
                                 [&](ImportResult<std::string> r) { result = std::move(r); });
  bool ran = false;
  // Queued behind the import's start. If the import held the loop until it was done, the result
  // would already be set when this ran.
  profile.h.ui.post([&] { ran = true; });
  ASSERT_TRUE(profile.h.pump([&] { return ran; }));
  EXPECT_FALSE(result.has_value()) << "work posted during the import ran before it finished";
  ASSERT_TRUE(profile.h.pump([&] { return result.has_value(); }));
  ASSERT_TRUE(std::holds_alternative<std::string>(*result));
  EXPECT_EQ(std::get<std::string>(*result), "Imported: 1000 groups.");
  EXPECT_EQ(committedWrites(registry), before + 1) << "every group and membership in one transaction";

  const auto& live = profile.session->manager()->groups();
  // The manager's groups in memory are compared with those read back from its store, index by
  // index, so their order must agree too.
  const auto stored = profile.session->manager()->store()->groups();
  ASSERT_EQ(live.size(), kMaxImportedGroups);
  ASSERT_EQ(stored.size(), kMaxImportedGroups);
  // The store keeps ids as upper-case text, so the live ids are converted before comparing.
  const std::string harbourID = library::upperCaseText(profile.session->manager()->dictionaries()[0].id());
  for (std::size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(stored[i].group.id, library::upperCaseText(live[i].id));
    // Only the known dictionary is stored; "/nowhere.dsl" leaves no membership behind.
    EXPECT_EQ(stored[i].memberIDs, std::vector<std::string>{harbourID});
  }
}

}  // namespace
}  // namespace tarnwick::backup
