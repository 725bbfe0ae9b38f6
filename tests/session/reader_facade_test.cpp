// The facade: what it builds and what it leaves alone, the host settings it writes, look-ups
// from outside, and a whole reader over Debian's WordNet abbreviations (DSL) with the library's
// own index coordinator: activation, adding a dictionary with automatic building on and off,
// the adopted body index, a look-up, and a bounded deactivation.
#include "session/reader_facade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "files.h"
#include "session_fixtures.h"
#include "installed.h"

namespace tarnwick::session {
namespace {

using testing::SessionHarness;

// The raw values are the texts written to the settings, so they have to stay as they are: a
// renamed one would make a stored choice unreadable.
TEST(DictionaryReader, RawValuesOfItsEnumerationsRoundTripAndNothingElseParses) {
  for (auto mode : {ReaderSearchMode::headword, ReaderSearchMode::fullText}) {
    EXPECT_EQ(searchModeFromRawValue(rawValue(mode)), mode);
  }
  for (auto scheme : {ReaderColorScheme::system, ReaderColorScheme::light, ReaderColorScheme::dark}) {
    EXPECT_EQ(colorSchemeFromRawValue(rawValue(scheme)), scheme);
  }
  EXPECT_EQ(rawValue(ReaderSearchMode::fullText), "fullText");
  EXPECT_EQ(rawValue(ReaderColorScheme::dark), "dark");
  // Parsing is exact, with no folding of case and no fallback: "Dark" and "fulltext" differ from
  // the valid texts by one letter's case and give nullopt, not a default value.
  for (const char* other : {"", "Headword", "fulltext", "Dark", "auto"}) {
    EXPECT_EQ(searchModeFromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(colorSchemeFromRawValue(other), std::nullopt) << other;
  }
}

TEST(DictionaryReader, ConstructionMigratesOnlyTheLegacyLightBackground) {
  // An empty `stored` means that the key is not written at all, and an empty `after` that it must
  // still be absent once the reader exists.
  struct Case {
    const char* name;
    std::optional<settings::Value> stored;
    std::optional<settings::Value> after;
  };
  // Case is ignored but the rest must match in full: "Fff8Dc" turns into "FEFDEB", while "#FFF8DC"
  // stays because of its hash. The number 7 must come through as a number.
  const std::vector<Case> cases = {
      {"lower case", settings::Value("fff8dc"), settings::Value("FEFDEB")},
      {"upper case", settings::Value("FFF8DC"), settings::Value("FEFDEB")},
      {"mixed case", settings::Value("Fff8Dc"), settings::Value("FEFDEB")},
      {"another colour", settings::Value("FFFFFF"), settings::Value("FFFFFF")},
      {"with a hash", settings::Value("#FFF8DC"), settings::Value("#FFF8DC")},
      {"not a text", settings::Value(7), settings::Value(7)},
      {"nothing stored", std::nullopt, std::nullopt},
  };
  // Each case has its own harness, so no stored value carries over. The setting is written before
  // the reader is made, because the constructor does the migration.
  for (const auto& c : cases) {
    SessionHarness h;
    if (c.stored) h.host.defaults->set("articleBackgroundHex", *c.stored);
    DictionaryReader reader(h.host, h.services());
    // Read as a Value and not as text, so that a number and a missing key can be told from a
    // colour.
    EXPECT_EQ(h.host.defaults->value("articleBackgroundHex"), c.after) << c.name;
  }
}

// A host may call all of these before it shows the reader. Building a session for them would start
// work that nobody asked for, so the test ends by checking that no view model was made.
TEST(DictionaryReader, HostSettingsAndReadsBuildNoSession) {
  SessionHarness h;
  DictionaryReader reader(h.host, h.services());
  EXPECT_TRUE(reader.availableDictionaryTitles().empty());
  for (auto scheme : {ReaderColorScheme::dark, ReaderColorScheme::light, ReaderColorScheme::system}) {
    // The scheme is stored under its raw value, the same text that colorSchemeFromRawValue reads
    // back.
    reader.setColorScheme(scheme);
    EXPECT_EQ(h.host.defaults->text("hostColorScheme"), std::string(rawValue(scheme)));
  }
  reader.setColorScheme(std::nullopt);
  EXPECT_EQ(h.host.defaults->text("hostColorScheme"), "");
  reader.setIconStyle(ReaderIconStyle::playful);
  EXPECT_EQ(reader.lifecycle().iconStyle().get(), ReaderIconStyle::playful);
  int calls = 0;
  reader.setSelectionActions({{"define", "Define", std::nullopt, [&](const std::string&) { ++calls; }}});
  ASSERT_EQ(reader.lifecycle().interop().selectionActions().size(), 1u);
  // Called through the stored copy of the list, so the count shows that the host's handler came
  // through and works with no session.
  reader.lifecycle().interop().selectionActions()[0].handler("word");
  EXPECT_EQ(calls, 1);
  reader.deactivate();
  EXPECT_TRUE(h.models.made.empty()) << "none of these builds a session";
  // Still the default state: deactivate() without a session neither moves the lifecycle nor
  // prepares a session to stop.
  EXPECT_EQ(reader.lifecycle().lifecycleState(), ReaderCoordinator::State{});
}

// The write is made to fail by putting an ordinary file where the settings folder was. Unlike
// removed permissions, this also stops a test that runs as root.
TEST(DictionaryReader, AFailedSettingsWriteBecomesADiagnosticEvent) {
  SessionHarness h;
  DictionaryReader reader(h.host, h.services());
  auto events = reader.diagnosticEvents();
  const auto folder = h.host.defaults->path().parent_path();
  // The folder has to go first, as the file takes over its path.
  std::filesystem::remove_all(folder);
  testing::writeText(folder, "a file where the settings folder should be");
  EXPECT_NO_THROW(reader.setColorScheme(ReaderColorScheme::dark));
  // A direct write tells its caller by returning false and the hub through the reporter.
  // setColorScheme has no result, so for it the event is the one sign of failure.
  EXPECT_FALSE(settings::UserSettings::articleZoom.write(h.host.defaults, 2.0, reader.settingWriteReporter()));
  // The executor runs until idle before the channel is read, so a report posted to it is counted
  // too.
  h.ui.runUntilIdle();
  std::vector<reader::ReaderDiagnosticEvent> received;
  while (auto event = events.tryReceive()) received.push_back(*event);
  EXPECT_EQ(received, (std::vector<reader::ReaderDiagnosticEvent>{reader::diagnostic::SettingWriteFailed{"hostColorScheme"},
                                                                  reader::diagnostic::SettingWriteFailed{"articleZoom"}}));
  // The value that could not be saved must not be served from memory either, or the reader would
  // show a scheme that is gone after a restart.
  EXPECT_EQ(h.host.defaults->value("hostColorScheme"), std::nullopt);
}

TEST(DictionaryReader, ALookUpFromOutsideActivatesTheReaderAndReachesTheViewModel) {
  SessionHarness h;
  DictionaryReader reader(h.host, h.services());
  // No activate() before it: the look-up itself builds the session and starts loading.
  reader.lookUp("  Haus\n", ReaderSearchMode::fullText);
  EXPECT_EQ(reader.lifecycle().phase().kind, ReaderPhase::Kind::loading);
  ASSERT_EQ(h.models.made.size(), 1u);
  const auto model = h.models.model(0);
  // The look-up is handed over while the reader is still loading. It is for the view model to keep
  // it until the dictionaries are ready; the facade does not hold it back.
  ASSERT_EQ(model->lookups.size(), 1u);
  EXPECT_EQ(model->lookups[0].first, "  Haus\n") << "the view model trims";
  EXPECT_EQ(model->lookups[0].second, reader::SearchMode::fullText);
  ASSERT_TRUE(h.pump([&] { return reader.lifecycle().isActive(); }));
  reader.lookUp("Apfel", ReaderSearchMode::headword);
  EXPECT_EQ(h.models.made.size(), 1u) << "the active session serves it";
  EXPECT_EQ(model->lookups.back(), std::make_pair(std::string("Apfel"), reader::SearchMode::headword));
  EXPECT_EQ(model->launches, 1);
  bool stopped = false;
  reader.deactivateAndWait([&](bool finished) { stopped = finished; });
  ASSERT_TRUE(h.pump([&] { return stopped; }));
}

const std::filesystem::path kAbbreviations = "/usr/share/goldendict-wordnet/goldendict-wordnet_abrv.dsl";

// Looks for a body-index event of the given stage and passes over other kinds of events and other
// index types. The dictionary is not told apart, which is enough here as one alone is built.
bool hasIndexingEvent(const std::vector<reader::ReaderDiagnosticEvent>& events,
                      library::DictionaryOperationEvent::Stage stage) {
  return std::any_of(events.begin(), events.end(), [&](const reader::ReaderDiagnosticEvent& event) {
    const auto* operation = std::get_if<reader::diagnostic::Operation>(&event);
    return operation && operation->event ==
                            library::DictionaryOperationEvent::indexing(library::IndexType::body, stage);
  });
}

TEST(DictionaryReaderOnDebianData, AnAddedDictionaryIsIndexedWhenAutomaticBuildingIsOnAndItsBodyIndexAdopted) {
  if (!std::filesystem::exists(kAbbreviations)) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
  SessionHarness h;
  // A copy in a folder of our own, with a name of its own: the user's files are only read.
  const auto off = h.base / "off.dsl";
  // The two copies are named after the state of automatic building at the time each is added.
  const auto on = h.base / "on.dsl";
  std::filesystem::copy_file(kAbbreviations, off);
  std::filesystem::copy_file(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "dsl/sample.dsl", on);

  DictionaryReader reader(h.host, h.services(/*realIndexSide=*/true));
  auto diagnostics = reader.diagnosticEvents();
  std::vector<reader::ReaderDiagnosticEvent> heard;
  // Receiving removes an event from the channel, so everything is gathered in `heard`, and later
  // checks can look back over the whole run.
  auto listen = [&] {
    while (auto event = diagnostics.tryReceive()) heard.push_back(*event);
  };
  reader.activate();
  ASSERT_TRUE(h.pump([&] { return reader.lifecycle().isActive(); }));
  listen();
  EXPECT_NE(std::find(heard.begin(), heard.end(),
                      reader::ReaderDiagnosticEvent(reader::diagnostic::Activity{reader::activity::StartupReady{}})),
            heard.end());
  // The session is kept in a local because `manager` below refers into it.
  const auto session = reader.lifecycle().currentSession();
  const auto& manager = session->manager();

  // Automatic building off: the dictionary is added and nothing is built for it.
  h.host.defaults->set("autoBuildOnAdd", false);
  bool added = false;
  // The callback gets a null exception pointer on success. It comes through the executor, so the
  // flag is waited for with a pump.
  manager->loadFile(off, [&](std::exception_ptr error) {
    EXPECT_FALSE(error);
    added = true;
  });
  ASSERT_TRUE(h.pump([&] { return added; }));
  ASSERT_EQ(manager->dictionaries().size(), 1u);
  const dict::Uuid offID = manager->dictionaries()[0].id();
  // Runs everything outstanding before the two negative checks; a build that was merely not queued
  // yet would otherwise pass for one that was not wanted.
  h.ui.runUntilIdle();
  EXPECT_FALSE(session->indexing()->isQueued(offID, library::IndexType::body));
  EXPECT_FALSE(session->indexing()->isIndexing(offID));

  // Switched on in the same session: the next added dictionary gets its builds.
  h.host.defaults->set("autoBuildOnAdd", true);
  // One entry for each snapshot, true if it lists a job. The observer is set before the file is
  // added, so that the start of the build cannot be missed.
  std::vector<bool> statusSawBuild;
  session->indexingStatus()->observe([&](const reader::IndexingStatus::Snapshot& next) {
    statusSawBuild.push_back(!next.jobs.empty());
  });
  // Reset, or the pump below would end at once on the flag left by the first file.
  added = false;
  manager->loadFile(on, [&](std::exception_ptr error) {
    EXPECT_FALSE(error);
    added = true;
  });
  ASSERT_TRUE(h.pump([&] { return added; }));
  ASSERT_EQ(manager->dictionaries().size(), 2u);
  const dict::Uuid onID = manager->dictionaries()[1].id();
  ASSERT_TRUE(h.pump([&] {
    // Looked up by its ID on each turn and not kept, as adopting the index may replace the object
    // a pointer refers to.
    const auto* dictionary = manager->find(onID);
    return dictionary && dictionary->indexingEnabled;
  })) << "the body index was built and adopted";
  // The body index may be adopted before the build's end is reported.
  EXPECT_TRUE(h.pump([&] {
    listen();
    return hasIndexingEvent(heard, library::DictionaryOperationEvent::Stage::completed);
  }));
  EXPECT_TRUE(hasIndexingEvent(heard, library::DictionaryOperationEvent::Stage::started));
  // Any true will do: the last snapshot may well be empty again once the build is over.
  EXPECT_NE(std::find(statusSawBuild.begin(), statusSawBuild.end(), true), statusSawBuild.end())
      << "the status heard of the build through the relay";
  // Switching the setting on has no effect on a dictionary added before.
  EXPECT_FALSE(manager->find(offID)->indexingEnabled);
  ASSERT_TRUE(h.host.containerURL);
  EXPECT_TRUE(std::filesystem::exists(*h.host.containerURL / "Index")) << "index files live in the host's container";

  // The titles differ from the file names off.dsl and on.dsl, and they come in the order of
  // adding.
  EXPECT_EQ(reader.availableDictionaryTitles(),
            (std::vector<std::string>{"Abbreviations for WordNet 3.0 (En-En)", "Sample Dictionary"}));
  std::optional<std::vector<dict::DictionaryEntry>> found;
  manager->lookupExact("syn", [&](std::vector<dict::DictionaryEntry> entries) { found = std::move(entries); });
  ASSERT_TRUE(h.pump([&] { return found.has_value(); }));
  ASSERT_EQ(found->size(), 1u);
  EXPECT_NE(found->at(0).markup.plainText().find("Synonyms"), std::string::npos);

  // An optional tells "no answer yet" from "gave up": the pump ends on either answer, and the
  // value is then checked by itself.
  std::optional<bool> stopped;
  reader.deactivateAndWait([&](bool finished) { stopped = finished; });
  ASSERT_TRUE(h.pump([&] { return stopped.has_value(); }));
  EXPECT_EQ(stopped, true);
  EXPECT_EQ(reader.lifecycle().phase().kind, ReaderPhase::Kind::inactive);
  // The titles come from the current session, so a stopped reader has none, although both
  // dictionaries were loaded a moment ago.
  EXPECT_TRUE(reader.availableDictionaryTitles().empty());
}

}  // namespace
}  // namespace tarnwick::session
