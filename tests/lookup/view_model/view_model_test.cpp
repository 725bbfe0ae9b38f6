// The look-up view model over small sources: start-up, library work, the look-up road, the
// history, links, back and forward, groups and mutes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/file_replacements.h"
#include "indexes/sqlite_database.h"
#include "library/product_folder.h"
#include "lookup/debouncer.h"
#include "view_model_harness.h"

namespace tarnwick::lookup {
namespace {

using testing::drive;
using testing::Session;
using testing::TableFuzzy;
using testing::TableSource;
using Kind = LookupViewModel::StartupState::Kind;
using Sources = std::map<std::string, std::shared_ptr<const dict::DictionarySource>>;

// Base of the tests below: a UI executor the test moves on by hand, a pool of three worker threads
// and one temporary folder. Sessions are built over these three and must end before them, which
// holds for sessions that are locals of a test body. Sessions made one after the other in a test
// share the folder, so a later one finds what an earlier one stored.
class ViewModelTest : public ::testing::Test {
 protected:
  // Work posted here waits until the test calls runUntilIdle, advance or drive. That lets a test
  // look at the state between a call and its answer.
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{3};
  testing::TempFolder folder;

  // Gives a path under "files" in the temporary folder and creates the file on the first request.
  // A later request leaves an existing file untouched. The file only has to exist: a dictionary's
  // words come from the Sources entry under the same file name, and a name without an entry there
  // fails to load.
  std::filesystem::path file(const std::string& name) {
    const auto path = folder.path() / "files" / name;
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path)) testing::touch(path);
    return path;
  }
  // Builds a session without launching it, so a test can look at it, or type into it, before the
  // start. The sources are copied in, which lets one map serve several sessions that share its
  // TableSource objects.
  std::unique_ptr<Session> session(Sources sources, LookupViewModel::Options options = {}) {
    return std::make_unique<Session>(ui, pool, folder.path(), std::move(sources), std::move(options));
  }
  // Adds the files and waits for the summary.
  static bool add(Session& s, const std::vector<std::filesystem::path>& files) {
    // An older summary such as "Added 1 dictionary." would satisfy the wait below before the new
    // files are handled, so it is cleared first. Subscribers see this as an empty value.
    s.vm->published().scanResult.set(std::nullopt);
    s.vm->addFiles(files);
    // Progress lines begin with "Adding", which does not match "Added", so the wait goes on until
    // the summary. "Those" begins the summary for files the library already holds; without it,
    // adding a known file again would wait until the drive gives up.
    return drive(s.ui, [&] {
      const auto text = s.vm->published().scanResult.get();
      return text && (text->starts_with("Added") || text->starts_with("Those"));
    });
  }
  // A launched session with the given files added, in order.
  std::unique_ptr<Session> started(Sources sources, const std::vector<std::string>& names,
                                   LookupViewModel::Options options = {}) {
    auto s = session(std::move(sources), std::move(options));
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // function returns a session. After a failure here the session is still handed to the test.
    EXPECT_TRUE(s->launchAndWait());
    std::vector<std::filesystem::path> files;
    // The order of the names becomes the order of the dictionaries in the library, and the tests
    // rely on it for the order of result rows.
    for (const auto& name : names) files.push_back(file(name));
    if (!files.empty()) {
      EXPECT_TRUE(add(*s, files));
    }
    return s;
  }
};

// Makes a dictionary from words with their number of entries. table("A", {{"alpha", 3}}) answers
// "alpha" with three entries whose bodies read "alpha #1 in A" to "alpha #3 in A". The language
// pair matters to the tests of suggested groups.
std::shared_ptr<TableSource> table(std::string title, std::map<std::string, int> words,
                                   std::optional<dict::LanguagePair> pair = std::nullopt) {
  return std::make_shared<TableSource>(std::move(title), std::move(words), std::move(pair));
}

// Tells whether an activity of type A was reported at some time in the session. It says nothing of
// how often or in what order.
template <class A>
bool sawActivity(const Session& s) {
  return std::any_of(s.activities.begin(), s.activities.end(),
                     [](const reader::ReaderActivity& a) { return std::holds_alternative<A>(a); });
}

// ---- start-up ---------------------------------------------------------------------------------

TEST_F(ViewModelTest, StartupRestoresLibraryAndLastQueryWithItsRow) {
  // Both sessions use this one map, so the restored library can load "a.dsl" again under the same
  // name. Three entries for "alpha" leave room to select a row other than the first.
  const Sources sources{{"a.dsl", table("A", {{"alpha", 3}, {"beta", 1}})}};
  {
    // The block ends the first session before the second one is launched, so the second reads a
    // store that is no longer in use.
    auto first = started(sources, {"a.dsl"});
    ASSERT_EQ(first->vm->startupState().kind, Kind::ready);
    ASSERT_TRUE(first->search("alpha"));
    ASSERT_EQ(first->shown().results.size(), 3u);
    // A row id is made from the query and the row's index counted from 0, so index 2 is the third
    // of the three "alpha" rows. The second session can work out the same id without anything
    // passed between them.
    first->vm->setSelectedEntryID(LookupViewModel::deterministicID("alpha", 2));
    // Lets the work queued by the selection run before the session ends; otherwise the row might
    // not be stored for the next start.
    first->ui.runUntilIdle();
  }
  auto second = session(sources);
  // Until the restore has ended the window shows the library loading, not an empty library.
  EXPECT_TRUE(second->vm->published().libraryRestoring.get());
  // Runs the start through to its end, including the loading of the stored dictionaries and the
  // look-up of the last query.
  ASSERT_TRUE(second->launchAndWait());
  EXPECT_FALSE(second->vm->published().libraryRestoring.get());
  EXPECT_EQ(second->vm->startupState().kind, Kind::ready);
  // Exactly two states, loading and then ready. The count is compared again after the second
  // launch at the end of the test.
  ASSERT_EQ(second->startupStates.size(), 2u);
  EXPECT_EQ(second->startupStates[0].kind, Kind::loading);
  EXPECT_TRUE(sawActivity<reader::activity::StartupReady>(*second));
  ASSERT_EQ(second->manager->dictionaries().size(), 1u);

  // The last query is shown again, its row waiting to be selected by the result list.
  EXPECT_EQ(second->shown().query, "alpha");
  EXPECT_EQ(second->shown().results.size(), 3u);
  EXPECT_EQ(second->vm->published().searchQuery.get(), "alpha");
  EXPECT_EQ(second->vm->published().sidebarState.get(), SidebarState::results);
  // The row comes back as a request, not as a selection: the pending id is set while the selected
  // id is still empty. The result list has to pick it up and confirm it.
  EXPECT_EQ(second->vm->published().pendingRestoredSelection.get(), LookupViewModel::deterministicID("alpha", 2));
  EXPECT_FALSE(second->vm->published().selectedEntryID.get());
  EXPECT_TRUE(std::holds_alternative<Ready>(second->vm->published().state.get()));

  // Plays the part of the window's result list: it takes the pending row and, after its delay,
  // hands it to selectRestoredRow.
  RestoredSelection list(ui);
  list.schedule(*second->vm->published().pendingRestoredSelection.get(),
                [&](const dict::Uuid& row) { second->vm->selectRestoredRow(row); });
  // The delay runs on the executor's own clock, so moving that clock by kDelay fires the callback
  // without real waiting.
  ui.advance(RestoredSelection::kDelay);
  EXPECT_EQ(second->vm->currentSelectedEntryIndex(), 2);
  EXPECT_FALSE(second->vm->published().pendingRestoredSelection.get());
  EXPECT_TRUE(second->vm->published().navigationHistory.get().visits.empty()) << "restoring records no visit";

  // Launching again while ready queues nothing.
  second->vm->launch();
  // Still the two states from before: a repeated launch would have added another loading state.
  EXPECT_EQ(second->startupStates.size(), 2u);
}

// A word typed while the library restores stands: the last query is not put over it, and once the
// start is ready it is looked up — its suggestions, or its results when Return was pressed.
TEST_F(ViewModelTest, AWordTypedWhileTheLibraryRestoresStandsAndIsLookedUpOnceReady) {
  // "bet" begins "beta" and "betamax" but not "alpha", so the suggestions can be told from
  // anything the restored query would bring.
  const Sources sources{{"a.dsl", table("A", {{"alpha", 1}, {"beta", 1}, {"betamax", 1}})}};
  {
    auto first = started(sources, {"a.dsl"});
    ASSERT_TRUE(first->search("alpha"));  // the last query, restored at the next start
  }
  struct Case {
    const char* name;
    bool submitted;
  };
  // Each case opens the same folder with a session of its own, which ends with the round. The case
  // that only types comes first, so its session still has "alpha" as the last query in the store.
  for (const Case& c : {Case{"typed", false}, Case{"typed and submitted", true}}) {
    SCOPED_TRACE(c.name);
    auto s = session(sources);
    s->vm->launch();
    // launch returns while the library is still loading, as the executor has not been moved on.
    // The typing below therefore falls before the end of the restore, which is the moment under
    // test.
    ASSERT_EQ(s->vm->startupState().kind, Kind::loading);
    s->vm->userTypedQuery("bet");
    if (c.submitted) s->vm->submitSearch();
    // The typed word has to wait for this state; the work it then starts is what settle waits for.
    ASSERT_TRUE(drive(ui, [&] { return s->vm->startupState().kind == Kind::ready; }));
    ASSERT_TRUE(s->settle());
    EXPECT_EQ(s->vm->published().searchQuery.get(), "bet") << "not the restored \"alpha\"";
    if (c.submitted) {
      // "bet" is no headword of the table, so the shown query is awaited, not a number of results.
      ASSERT_TRUE(drive(ui, [&] { return s->shown().query == "bet"; }));
      EXPECT_EQ(s->vm->published().sidebarState.get(), SidebarState::results);
    } else {
      EXPECT_NE(s->shown().query, "alpha");
      // Suggestions wait for a pause in the typing, measured on the manual clock. Without this
      // step the drive below would wait in vain.
      ui.advance(SuggestionService::kPause);
      ASSERT_TRUE(drive(ui, [&] { return !s->vm->published().suggestions.get().empty(); }));
      EXPECT_EQ(s->vm->published().suggestions.get(), (std::vector<std::string>{"beta", "betamax"}));
    }
  }
}

// The last query comes back as the same search typed shows it: a misspelling with its near
// word, an inflected form with its base form — not "no entry" for a word that found something.
TEST_F(ViewModelTest, RestoredQueryShowsWhatTheSameSearchTypedShows) {
  // The fuzzy table answers "definately" with "definitely". Both sessions of a round get the same
  // object through the copied options, so typed and restored look-ups have the same near words to
  // draw on.
  auto fuzzy = std::make_shared<TableFuzzy>();
  fuzzy->near["definately"] = {"definitely"};
  LookupViewModel::Options options;
  options.fuzzy = fuzzy;
  const Sources sources{{"a.dsl", table("A", {{"house", 1}, {"definitely", 1}})}};
  struct Case {
    std::string query;
    std::vector<std::string> bodies;
  };
  // One query for each way a look-up can end: the word itself, its base form ("houses" to
  // "house"), a near word from the fuzzy table, and nothing found.
  const std::vector<Case> cases{
      {"house", {"house #1 in A"}},
      {"houses", {"house #1 in A"}},
      {"definately", {"definitely #1 in A"}},
      {"zzzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    {
      // The folder is kept from round to round, so from the second round on "a.dsl" is already in
      // the library. The add then ends with the summary that begins with "Those", which add
      // accepts as well.
      auto first = started(sources, {"a.dsl"}, options);
      ASSERT_TRUE(first->search(c.query));
      ASSERT_EQ(first->shownBodies(), c.bodies) << "typed";
    }
    auto second = session(sources, options);
    ASSERT_TRUE(second->launchAndWait());
    // The restored query stays as it was typed, "houses" for instance, although the rows belong to
    // "house".
    EXPECT_EQ(second->shown().query, c.query);
    EXPECT_EQ(second->shownBodies(), c.bodies) << "restored";
    EXPECT_EQ(second->vm->published().sidebarState.get(), SidebarState::results);
    // A row can wait for selection only if there are rows. "zzzz" restores its query and the
    // results sidebar, but no pending selection.
    EXPECT_EQ(second->vm->published().pendingRestoredSelection.get().has_value(), !c.bodies.empty());
  }
}

// Makes the openers of the two stores fail, by returning null or by throwing, and compares the one
// failure text wherever it appears: in the start-up state, in loadError and in the look-up state.
// The reported activity carries the kind of failure and not the text, so it need not be repeated
// when the language changes.
TEST_F(ViewModelTest, StartupFailuresAreReportedWithTheirText) {
  struct Case {
    std::string name;
    LookupViewModel::Options options;
    std::string text;
    reader::StartupFailure failure;
    std::string german;  // the same failure once the interface speaks German
  };
  LookupViewModel::Options noHistory;
  // An opener that returns null reports a failure without a cause, so the text names just the
  // store.
  noHistory.historyOpener = [](const std::optional<std::filesystem::path>&) { return nullptr; };
  LookupViewModel::Options noRegistry;
  noRegistry.registryOpener = [](const std::optional<std::filesystem::path>&) { return nullptr; };
  // The two open at once; the history's failure is still the one reported.
  LookupViewModel::Options neither = noHistory;
  // Starts from a copy of noHistory, so both openers now return null.
  neither.registryOpener = noRegistry.registryOpener;
  // The history's opening ends with the product folder's lock or folder: the start names that.
  const auto historyThrowing = [](std::function<void()> fail) {
    // Builds options whose history opener throws what the given function throws. The return after
    // fail() is there for the opener's type and is not reached in these cases, as the functions
    // passed below throw.
    LookupViewModel::Options options;
    options.historyOpener = [fail](const std::optional<std::filesystem::path>&) -> std::shared_ptr<library::HistoryStoring> {
      fail();
      return nullptr;
    };
    return options;
  };
  const auto lockFile = folder.path() / "data" / "tarnwick.lock";
  // EROFS here and EACCES on the next line lead to the same text: for the user, both mean that the
  // folder cannot be written.
  const auto readOnly = historyThrowing([lockFile] { throw library::ProductFolderLockFailed(lockFile, "cannot open", EROFS); });
  const auto denied = historyThrowing([lockFile] { throw library::ProductFolderLockFailed(lockFile, "cannot open", EACCES); });
  // A lock held by someone else has an exception type of its own, and so a text of its own, apart
  // from a folder that cannot be written.
  const auto inUse = historyThrowing([lockFile] { throw library::ProductFolderInUse(lockFile.parent_path()); });
  // The folder itself may fail before there is a lock file to open. A filesystem_error with the
  // read-only code gives the same text as the failed lock.
  const auto folderReadOnly = historyThrowing([] {
    throw std::filesystem::filesystem_error("cannot make", std::make_error_code(std::errc::read_only_file_system));
  });
  // An exception of another kind adds nothing to the text: "anything else" does not appear, and
  // the plain history failure is shown.
  const auto otherError = historyThrowing([] { throw std::runtime_error("anything else"); });
  // The store's own file failed (a journal name that is a link, say): the start names the file.
  const auto storeFile = folder.path() / "data" / "Library.sqlite";
  // Of this error only the file's path reaches the text, in parentheses. The SQLite code and
  // message are left out of what the user reads.
  const auto unopened = historyThrowing([storeFile] {
    throw library::sqlite::SQLiteError(14, "unable to open database file", "open", storeFile);
  });
  // The same for the registry's file.
  const auto registryFile = folder.path() / "data" / "Registry.sqlite";
  LookupViewModel::Options registryUnopened;
  // The return type is written out because a lambda that only throws is deduced as returning void,
  // which an opener with a result could not hold.
  registryUnopened.registryOpener = [registryFile](const std::optional<std::filesystem::path>&)
      -> std::shared_ptr<library::LibraryStoring> {
    throw library::sqlite::SQLiteError(14, "unable to open database file", "open", registryFile);
  };
  // The German texts are put together in the same way as the English ones: the sentence, then the
  // file's path in parentheses if there is one. The path itself is not translated.
  const std::string historyDe = "Der Verlauf konnte nicht geöffnet werden";
  const std::string registryDe = "Das Wörterbuchverzeichnis konnte nicht geöffnet werden";
  const std::string readOnlyDe = "Der Bibliotheksordner ist schreibgeschützt.";
  // Columns are the case name, the options, the English text, the reported failure and the German
  // text. Lock and folder troubles are reported as historyStore, since they come out of the
  // history's opening, although their text speaks of the folder.
  const std::vector<Case> cases{
      {"history", noHistory, "Failed to open history store", reader::StartupFailure::historyStore, historyDe},
      {"neither", neither, "Failed to open history store", reader::StartupFailure::historyStore, historyDe},
      {"registry", noRegistry, "Failed to open dictionary registry", reader::StartupFailure::dictionaryRegistry,
       registryDe},
      {"registry file", registryUnopened, "Failed to open dictionary registry (" + registryFile.string() + ")",
       reader::StartupFailure::dictionaryRegistry, registryDe + " (" + registryFile.string() + ")"},
      {"read-only lock", readOnly, "The library folder is read-only.", reader::StartupFailure::historyStore, readOnlyDe},
      {"denied lock", denied, "The library folder is read-only.", reader::StartupFailure::historyStore, readOnlyDe},
      {"lock held", inUse, "The library folder is in use by another process.", reader::StartupFailure::historyStore,
       "Der Bibliotheksordner wird von einem anderen Prozess verwendet."},
      {"read-only folder", folderReadOnly, "The library folder is read-only.", reader::StartupFailure::historyStore,
       readOnlyDe},
      {"other", otherError, "Failed to open history store", reader::StartupFailure::historyStore, historyDe},
      {"store file", unopened, "Failed to open history store (" + storeFile.string() + ")",
       reader::StartupFailure::historyStore, historyDe + " (" + storeFile.string() + ")"},
  };
  for (const Case& c : cases) {
    auto s = session({}, c.options);
    // launchAndWait is true for a failed start too: it tells that the start has ended, not that it
    // went well. The state on the next line tells the two apart.
    ASSERT_TRUE(s->launchAndWait()) << c.name;
    EXPECT_EQ(s->vm->startupState(), (LookupViewModel::StartupState{Kind::failed, c.text})) << c.name;
    EXPECT_EQ(s->vm->published().loadError.get(), c.text) << c.name;
    // A failed start also ends the restoring, or the window would go on showing the library as
    // loading.
    EXPECT_FALSE(s->vm->published().libraryRestoring.get()) << c.name;
    EXPECT_EQ(s->vm->published().state.get(), LookupState{Failed{c.text}}) << c.name;
    ASSERT_FALSE(s->activities.empty()) << c.name;
    // The failure must be the last activity, so nothing is reported after it by the time the start
    // has ended.
    EXPECT_EQ(s->activities.back(), reader::ReaderActivity{reader::activity::StartupFailed{c.failure}}) << c.name;
    // Without a history the registry opened beside it is never attached.
    if (c.failure == reader::StartupFailure::historyStore) {
      EXPECT_EQ(s->manager->store(), nullptr) << c.name;
    }
    // A change of the interface language tells the failure again in that language.
    const std::size_t reported = s->activities.size();
    // Sets the language after the failure happened. The new texts can match only if the view model
    // keeps the cause and not just the finished English sentence.
    s->vm->setUiLocale("de_DE");
    EXPECT_EQ(s->vm->startupState(), (LookupViewModel::StartupState{Kind::failed, c.german})) << c.name;
    EXPECT_EQ(s->vm->published().loadError.get(), c.german) << c.name;
    EXPECT_EQ(s->vm->published().state.get(), LookupState{Failed{c.german}}) << c.name;
    EXPECT_EQ(s->activities.size(), reported) << c.name << ": the failure is reported once";
    // Closed before the assignment below: the new session is built while the old one still exists,
    // and both use the same folder.
    s->close();
    // After the session closed nothing is queued or reported again.
    s = session({}, c.options);
    // This session is closed without having been launched, and its view model goes before the rest
    // of the session. The round has to come through that order as well.
    s->close();
    s->vm = nullptr;
  }
}

// Damage of the reader's own files, found at start-up: the history is set aside (the start goes
// on, a diagnostic event says so), the registry fails the start (it is the user's library).
TEST_F(ViewModelTest, ADamagedHistoryIsSetAsideAndADamagedRegistryFailsTheStart) {
  const Sources sources{{"a.dsl", table("A", {{"alpha", 1}})}};
  {
    // The first session writes both stores. It has to be gone before the files are damaged, so
    // that it cannot write over the damage when it closes.
    auto first = started(sources, {"a.dsl"});
    ASSERT_TRUE(first->search("alpha"));
  }
  // Looks through the whole temporary folder, so the test need not know in which subfolder the
  // session keeps its stores. A name that is not found gives an empty path, which the assertions
  // after each call catch.
  auto findFile = [&](const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      if (entry.path().filename() == name) return entry.path();
    }
    return std::filesystem::path();
  };
  // Overwrites the first 100 bytes in place. Opening for both reading and writing keeps the rest
  // of the file, so it looks like a damaged database, with SQLite's header gone, and not like an
  // empty or new one.
  auto damage = [](const std::filesystem::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(100, '\x5A');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  };
  const auto history = findFile("Library.sqlite");
  ASSERT_FALSE(history.empty());
  damage(history);
  {
    // A block of its own, so this session has closed its stores before the registry is damaged
    // further down.
    auto s = session(sources);
    std::vector<reader::ReaderDiagnosticEvent> heard;
    // Set before the launch, because the event is raised during the start and would be missed by a
    // listener added later.
    s->vm->setOnDiagnostic([&](const reader::ReaderDiagnosticEvent& event) { heard.push_back(event); });
    ASSERT_TRUE(s->launchAndWait());
    EXPECT_EQ(s->vm->startupState().kind, Kind::ready);
    // The registry is a separate file and is still whole at this point, so the dictionary comes
    // back although the history is lost.
    EXPECT_EQ(s->manager->dictionaries().size(), 1u);
    // "alpha" was in the damaged file. The start goes on with an empty history in its place.
    EXPECT_TRUE(s->historyQueries().empty());
    // The damaged file is kept beside the new one, under its full name with ".damaged" added.
    EXPECT_TRUE(std::filesystem::exists(history.string() + ".damaged"));
    EXPECT_EQ(heard, std::vector<reader::ReaderDiagnosticEvent>{
                         reader::diagnostic::DamagedStoreSetAside{reader::RecoverableStore::historyStore}});
  }
  const auto registry = findFile("Registry.sqlite");
  ASSERT_FALSE(registry.empty());
  // Here the history is in order and the registry is not, the reverse of the session above.
  damage(registry);
  auto s = session(sources);
  ASSERT_TRUE(s->launchAndWait());
  // It names the damaged file, so the user can find it.
  EXPECT_EQ(s->vm->startupState(),
            (LookupViewModel::StartupState{Kind::failed, "Failed to open dictionary registry (" + registry.string() + ")"}));
  EXPECT_TRUE(s->manager->dictionaries().empty());
  EXPECT_FALSE(std::filesystem::exists(registry.string() + ".damaged")) << "the library is never set aside";
}

// Closes a running session twice, then sends it work in three ways. Teardown must be safe to
// repeat, and a late event from the window must change nothing.
TEST_F(ViewModelTest, TeardownClosesEverythingOnce) {
  auto s = started({{"a.dsl", table("A", {{"alpha", 1}})}}, {"a.dsl"});
  s->vm->cancelInFlightWork();
  s->vm->cancelInFlightWork();
  EXPECT_TRUE(s->vm->isLookupClosed());
  ASSERT_FALSE(s->startupStates.empty());
  EXPECT_EQ(s->startupStates.back().kind, Kind::closed);
  // Counts the closed states over the whole session: the second cancel must not announce the end
  // again.
  EXPECT_EQ(std::count_if(s->startupStates.begin(), s->startupStates.end(),
                          [](const auto& st) { return st.kind == Kind::closed; }),
            1);
  EXPECT_TRUE(s->manager->isClosed());
  // Taken after the close, so the comparison below shows the effect of the late calls alone.
  const LookupState before = s->vm->published().state.get();
  // The three ways in: an event sent directly, a change of the search field, and Return.
  s->vm->send(event::SearchSubmitted{"alpha"});
  s->vm->setSearchQuery("alpha");
  s->vm->submitSearch();
  ui.runUntilIdle();
  EXPECT_EQ(s->vm->published().state.get(), before);
  EXPECT_TRUE(std::holds_alternative<SearchIdle>(s->vm->published().searchState.get()));
}

// ---- library work -----------------------------------------------------------------------------

TEST_F(ViewModelTest, AddingFilesReportsProgressAndSummary) {
  // "present" is added before the listening starts, "added" while it runs. "lines" holds the texts
  // expected from the second step, in order.
  struct Case {
    std::string name;
    std::vector<std::string> present;
    std::vector<std::string> added;
    std::vector<std::string> lines;
  };
  // Progress counts the files that are new to the library: three files with one present give 1/2
  // and 2/2. A file that fails still takes its step, so one good and one broken file also run to
  // 2/2, and the summary then names the failure. One dictionary is singular; none and two are
  // plural. With nothing new there is no progress line.
  const std::vector<Case> cases{
      {"one already present", {"a.dsl"}, {"a.dsl", "b.dsl", "c.dsl"},
       {"Adding 1/2\u2026", "Adding 2/2\u2026", "Added 2 dictionaries."}},
      {"one new", {}, {"a.dsl"}, {"Adding 1/1\u2026", "Added 1 dictionary."}},
      {"one failing", {}, {"broken.bin"}, {"Adding 1/1\u2026", "Added 0 dictionaries \u2014 1 failed."}},
      {"mixed", {}, {"a.dsl", "broken.bin"},
       {"Adding 1/2\u2026", "Adding 2/2\u2026", "Added 1 dictionary \u2014 1 failed."}},
      {"all present", {"a.dsl"}, {"a.dsl"}, {"Those dictionaries are already in the library."}},
  };
  for (const Case& c : cases) {
    // Each case gets its own library folder, so it starts empty. It is declared before the
    // session, so the session ends before the folder is removed. The dictionary files themselves
    // stay in the fixture's folder and are shared by the cases.
    testing::TempFolder own;
    Session s(ui, pool, own.path(),
              {{"a.dsl", table("A", {{"a", 1}})}, {"b.dsl", table("B", {{"b", 1}})}, {"c.dsl", table("C", {{"c", 1}})}});
    ASSERT_TRUE(s.launchAndWait()) << c.name;
    std::vector<std::filesystem::path> present;
    for (const auto& n : c.present) present.push_back(file(n));
    if (!present.empty()) {
      ASSERT_TRUE(add(s, present)) << c.name;
    }

    std::vector<std::string> lines;
    // The empty value that add sets at its beginning is skipped, so the list holds texts alone.
    // The subscription is kept in a variable that lives through the add.
    auto subscription = s.vm->published().scanResult.subscribe([&](const std::optional<std::string>& text) {
      if (text) lines.push_back(*text);
    });
    // Drops whatever arrived on subscribing, such as the "Added 1 dictionary." left by the present
    // files, so that the lines belong to the second step.
    lines.clear();
    std::vector<std::filesystem::path> files;
    for (const auto& n : c.added) files.push_back(file(n));
    ASSERT_TRUE(add(s, files)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// "broken.bin" has no entry in the session's sources, so its load fails. With openFile the failure
// goes to loadError, whereas addFiles counts it in the summary.
TEST_F(ViewModelTest, FailedLoadShowsTheFileNameWithTheDescription) {
  auto s = started({}, {});
  s->vm->openFile(file("broken.bin"));
  ASSERT_TRUE(drive(ui, [&] { return s->vm->published().loadError.get().has_value(); }));
  const std::string shown = s->vm->published().loadError.get().value_or("");
  EXPECT_TRUE(shown.starts_with("broken.bin: ")) << shown;
  EXPECT_NE(shown.find("unsupported test file"), std::string::npos) << shown;
  // The look-up state must hold the same complete line, file name included, so the two places
  // cannot tell different stories.
  EXPECT_EQ(s->vm->published().state.get(), LookupState{Failed{shown}}) << "the event carries the whole line";
}

// Removing dictionaries drops their rows, their steps back and forward and their selected row;
// the rest stays, also after the refresh the library change starts.
TEST_F(ViewModelTest, RemovingDictionariesKeepsTheRestOfTheResultsAndSteps) {
  // One library of three dictionaries per case. "alpha" has the rows A1, B1, B2, C1 and "beta" the
  // rows A1, C1. A visit is written as query, row and the body found at that row, so a row number
  // that no longer fits its results shows up.
  struct Case {
    const char* name;
    std::vector<std::string> removed;
    int selectedRow;  // of "alpha": A1, B1, B2, C1
    std::vector<std::string> bodies;
    std::optional<std::string> selected;
    std::vector<std::string> visits;  // query, row, the body of the row
    int currentVisit;
  };
  // Before the removal the visits are beta#0, alpha#0 and alpha with the selected row. Removing B
  // with row 2 (B2) selected leaves A1 and C1: the selection moves to C1, now row 1, and the
  // current visit is the third, index 2. In the fourth case row 0 is selected, so there is no
  // third visit; "beta" loses both its rows and its visit goes, which leaves one visit at index 0.
  // With no visits the index is -1.
  const std::vector<Case> cases = {
      {"another dictionary's row stays selected",
       {"A"},
       1,
       {"alpha #1 in B", "alpha #2 in B", "alpha #1 in C"},
       "alpha #1 in B",
       // alpha's two visits now show the same row: one stays.
       {"beta#0 beta #1 in C", "alpha#0 alpha #1 in B"},
       1},
      {"the selected row's dictionary goes: the next row",
       {"B"},
       2,
       {"alpha #1 in A", "alpha #1 in C"},
       "alpha #1 in C",
       {"beta#0 beta #1 in A", "alpha#0 alpha #1 in A", "alpha#1 alpha #1 in C"},
       2},
      {"the last row goes: the one before",
       {"C"},
       3,
       {"alpha #1 in A", "alpha #1 in B", "alpha #2 in B"},
       "alpha #2 in B",
       {"beta#0 beta #1 in A", "alpha#0 alpha #1 in A", "alpha#2 alpha #2 in B"},
       2},
      {"a step with nothing left goes",
       {"A", "C"},
       0,
       {"alpha #1 in B", "alpha #2 in B"},
       "alpha #1 in B",
       {"alpha#0 alpha #1 in B"},
       0},
      {"nothing left at all", {"A", "B", "C"}, 1, {}, std::nullopt, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = started({{"a.dsl", table("A", {{"alpha", 1}, {"beta", 1}})},
                      {"b.dsl", table("B", {{"alpha", 2}})},
                      {"c.dsl", table("C", {{"alpha", 1}, {"beta", 1}})}},
                     {"a.dsl", "b.dsl", "c.dsl"});
    // "beta" comes first so that "alpha" is the shown query and "beta" a step back whose rows also
    // have to be thinned out.
    ASSERT_TRUE(s->search("beta"));
    ASSERT_TRUE(s->search("alpha"));
    ASSERT_EQ(s->shown().results.size(), 4u);
    // For a row other than 0 this records a further visit of "alpha". Row 0 is already the current
    // one and adds none.
    s->vm->setSelectedEntryID(LookupViewModel::deterministicID("alpha", c.selectedRow));
    ui.runUntilIdle();
    std::vector<dict::Uuid> ids;
    // The ids are looked up now, because the titles name no dictionary once it is removed.
    for (const auto& title : c.removed) ids.push_back(s->dictionaryTitled(title)->id());

    const std::vector<std::string> queries = s->historyQueries();
    s->vm->removeDictionaries(ids);
    // Run twice: straight after the call, without moving the executor, and again when the refresh
    // has finished. The first run demands that the view model thins out its results itself; the
    // second, that the fresh look-up agrees with it.
    const auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(s->shown().query, "alpha");
      EXPECT_EQ(s->shownBodies(), c.bodies);
      const auto selected = s->vm->selectedEntry();
      EXPECT_EQ(selected ? std::optional<std::string>(selected->markup.plainText()) : std::nullopt,
                c.selected);
      EXPECT_EQ(static_cast<bool>(s->vm->published().selectedEntryValue.get()), c.selected.has_value());
      const NavigationHistory history = s->vm->published().navigationHistory.get();
      std::vector<std::string> visits;
      for (const auto& v : history.visits) {
        // The row index is used on the visit's own results, so every visit kept must point at a
        // row that exists.
        visits.push_back(v.query + "#" + std::to_string(v.entryIndex) + " " +
                         v.results[static_cast<std::size_t>(v.entryIndex)].markup.plainText());
      }
      EXPECT_EQ(visits, c.visits);
      EXPECT_EQ(history.currentIndex, c.currentVisit);
    };
    check("at once");
    ASSERT_TRUE(s->settle());
    ui.runUntilIdle();
    check("after the refresh");
    EXPECT_EQ(s->historyQueries(), queries) << "the look-up history stays";
    // The next case starts from an empty library and history.
    s.reset();
    // Done after the session has ended. This takes the dictionary files away too; file() makes
    // them again for the next case.
    std::filesystem::remove_all(folder.path());
    std::filesystem::create_directories(folder.path());
  }
}

// ---- the look-up road -------------------------------------------------------------------------

TEST_F(ViewModelTest, HeadwordRoadTriesBaseFormsThenNearWords) {
  // Only "definately" has an answer in the fuzzy table. A near word found for another query must
  // come from comparing it with headwords that share its beginning.
  auto fuzzy = std::make_shared<TableFuzzy>();
  fuzzy->near["definately"] = {"definitely"};
  LookupViewModel::Options options;
  options.fuzzy = fuzzy;
  auto s = started({{"a.dsl", table("A", {{"house", 1}, {"definitely", 1}})}}, {"a.dsl"}, options);
  const dict::Uuid a = s->dictionaryTitled("A")->id();

  struct Case {
    std::string query;
    bool morphology;
    bool fuzzyOn;
    std::vector<std::string> bodies;
  };
  // The same query under different settings shows which step answers. "houses" reaches "house" by
  // its base form or, with morphology off, as a near word; with both off it finds nothing.
  // "definately" has no base form to help it, so it depends on the near words.
  const std::vector<Case> cases{
      {"house", true, true, {"house #1 in A"}},
      {"houses", true, true, {"house #1 in A"}},
      {"definately", true, true, {"definitely #1 in A"}},
      {"houses", false, true, {"house #1 in A"}},  // no base forms: a near word over prefix candidates
      {"houses", false, false, {}},
      {"definately", true, false, {}},
      {"zzzz", true, true, {}},
  };
  for (const Case& c : cases) {
    // The settings are written between searches of one running session, so they must be read anew
    // for every look-up and not just at the start.
    settings::UserSettings::morphologyLookup.write(s->defaults, c.morphology);
    settings::UserSettings::fuzzyFallback.write(s->defaults, c.fuzzyOn);
    ASSERT_TRUE(s->search(c.query)) << c.query;
    EXPECT_EQ(s->shownBodies(), c.bodies) << c.query << " morphology " << c.morphology << " fuzzy " << c.fuzzyOn;
    // The note counts the dictionaries searched, not those with an answer: it is 1 even for
    // "zzzz".
    EXPECT_EQ(s->shown().note, SearchNote{note::Sources{1}}) << c.query;
    for (const auto& e : s->shown().results) EXPECT_EQ(e.sourceID, a) << "entries carry the library id";
    EXPECT_EQ(s->vm->published().sidebarState.get(), SidebarState::results) << c.query;
  }
}

TEST_F(ViewModelTest, HistoryGetsSearchesButNotASearchStartedFromHistory) {
  auto fuzzy = std::make_shared<TableFuzzy>();
  LookupViewModel::Options options;
  options.fuzzy = fuzzy;
  auto s = started({{"a.dsl", table("A", {{"alpha", 1}, {"beta", 1}, {"gamma", 1}})}}, {"a.dsl"}, options);
  const dict::Uuid a = s->dictionaryTitled("A")->id();
  // withFullText marks A as having a full-text index, and hits gives what a full-text search for
  // "in A" returns. The entry has to carry A's library id, as the rows are matched to dictionaries
  // by it.
  fuzzy->withFullText.insert(a);
  fuzzy->hits["in A"] = {dict::DictionaryEntry({"gamma"}, dict::EntryMarkup::rawText("gamma in A"),
                                               dict::DictionaryFormat::dsl, "A", a)};

  ASSERT_TRUE(s->search("alpha"));
  // The spaces around the word are cut before the search, so they reach neither the field nor the
  // history.
  ASSERT_TRUE(s->search("  beta  "));
  EXPECT_EQ(s->vm->published().searchQuery.get(), "beta") << "the field shows the trimmed word";
  s->vm->setSearchMode(SearchMode::fullText);
  ASSERT_TRUE(s->search("in A"));
  EXPECT_EQ(s->shownBodies(), std::vector<std::string>{"gamma in A"});
  // One after three searches: the two headword searches before did not raise it, the full-text
  // search did. The term to highlight is the query itself.
  EXPECT_EQ(s->vm->published().fullTextHighlightNonce.get(), 1);
  EXPECT_EQ(s->vm->fullTextHighlightTerm(), "in A");
  EXPECT_EQ(s->historyQueries(), (std::vector<std::string>{"alpha", "beta", "in A"}));

  // Back to headword mode, so the record chosen below is looked up as a word.
  s->vm->setSearchMode(SearchMode::headword);
  // Counted beforehand, because the three searches above have reported their own completions. The
  // search from the history must add none.
  const std::size_t completedBefore = std::count_if(s->activities.begin(), s->activities.end(), [](const auto& a) {
    return std::holds_alternative<reader::activity::SearchCompleted>(a);
  });
  // The history runs from oldest to newest, so its front is "alpha". The record is copied, so it
  // stays valid if the log changes.
  const library::LookupHistoryRecord record = s->vm->published().historyLog.get()->front();
  s->vm->searchHistoryItem(record);
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->shown().query, "alpha");
  // The note names where the search came from instead of counting the dictionaries.
  EXPECT_EQ(s->shown().note, SearchNote{note::Suffix{"history"}});
  EXPECT_EQ(s->historyQueries(), (std::vector<std::string>{"alpha", "beta", "in A"}));
  EXPECT_EQ(std::count_if(s->activities.begin(), s->activities.end(),
                          [](const auto& a) { return std::holds_alternative<reader::activity::SearchCompleted>(a); }),
            static_cast<long>(completedBefore));
  EXPECT_EQ(s->vm->published().navigationHistory.get().visits.back().query, "alpha") << "a visit is recorded";
}

TEST_F(ViewModelTest, NewSearchCancelsTheOneInFlight) {
  auto a = table("A", {{"slow", 1}, {"fast", 1}});
  auto s = started({{"a.dsl", a}}, {"a.dsl"});
  // Holds the source's answer for "slow" back until release is called, so the search stays in
  // flight for as long as the test needs.
  a->block("slow");
  s->vm->setSearchQuery("slow");
  s->vm->submitSearch();
  // Waits until the source has really been asked. Before that, the new search might overtake one
  // that had not begun.
  ASSERT_TRUE(drive(ui, [&] { return a->started("slow"); }));
  EXPECT_EQ(s->vm->published().state.get(), LookupState{Searching{"slow"}});
  EXPECT_EQ(s->vm->published().sidebarState.get(), SidebarState::searching);

  // "slow" still occupies a worker thread. The pool has three, so "fast" can run beside it.
  ASSERT_TRUE(s->search("fast"));
  EXPECT_EQ(s->shown().query, "fast");
  a->release("slow");
  // Real time, since the held call ends on a pool thread and nothing is expected to arrive that
  // one could wait for. The pause gives a late answer the chance to reach the executor, where the
  // next line would run it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ui.runUntilIdle();
  EXPECT_EQ(s->shown().query, "fast") << "the superseded search is never shown";
  // A search that was overtaken leaves no trace in the history either.
  EXPECT_EQ(s->historyQueries(), std::vector<std::string>{"fast"});
  EXPECT_EQ(s->vm->published().state.get(), LookupState{Ready{}});
}

// An rsync or a package upgrade touches every dictionary of the library at once while a word is
// shown: the reader takes the library's new scope and looks the word up again once for the
// whole burst, not once per file (which made the work grow with the square of the library).
TEST_F(ViewModelTest, ALibraryChangingAllAtOnceIsLookedUpAgainOnce) {
  constexpr int kCount = 40;
  auto fuzzy = std::make_shared<TableFuzzy>();
  LookupViewModel::Options options;
  options.fuzzy = fuzzy;
  Sources sources;
  std::vector<std::string> names;
  std::vector<std::shared_ptr<TableSource>> tables;
  for (int i = 0; i < kCount; ++i) {
    // The names run from "d100.dsl" to "d139.dsl". With three digits throughout, their
    // alphabetical order is also their numerical one.
    names.push_back("d" + std::to_string(100 + i) + ".dsl");
    tables.push_back(table("D" + std::to_string(i), {{"word", 1}}));
    sources.emplace(names.back(), tables.back());
  }
  auto s = started(sources, names, options);
  ASSERT_EQ(s->manager->dictionaries().size(), static_cast<std::size_t>(kCount));
  ASSERT_TRUE(s->search("word"));
  ASSERT_EQ(s->shown().results.size(), static_cast<std::size_t>(kCount));
  // Reset here so that the questions asked while the library was built up are not counted.
  fuzzy->fullTextQuestions = 0;
  // Taken after the first search. The last dictionary stands for the others in the count of
  // look-ups.
  const int asked = tables.back()->calls.load();

  // The notices come from the threads whose reads met the files.
  std::thread reads([&] {
    for (const auto& name : names) base::FileReplacements::report(file(name));
  });
  reads.join();
  // The last dictionary's being marked as changing is the sign that the burst has reached the
  // library.
  ASSERT_TRUE(drive(ui, [&] { return s->manager->filesChanging(s->manager->dictionaries().back().id()).has_value(); }));
  ASSERT_TRUE(s->settle());
  ui.runUntilIdle();
  // The executor's run in between may have started another look-up, so the work is waited for a
  // second time.
  ASSERT_TRUE(s->settle());
  for (const auto& entry : s->shown().results) {
    // While its file is changing, a dictionary answers with a row that gives the reason instead of
    // an article, so the 40 rows stay.
    const auto* unavailable = std::get_if<dict::EntryMarkup::Unavailable>(&entry.markup.body());
    ASSERT_NE(unavailable, nullptr) << entry.sourceTitle;
    EXPECT_EQ(unavailable->reason, base::kFilesChangingReason);
  }
  // The scope's full-text question is asked of each dictionary a few times for the burst, and
  // each dictionary is asked for the word again once (the exact look-up of "files changing").
  EXPECT_LT(fuzzy->fullTextQuestions.load(), 8 * kCount);
  EXPECT_LE(tables.back()->calls.load() - asked, 2);
}

// Goes through the ways that lead to a dictionary (exact word, base form, near word, suggestions,
// link, hover) and has the source count the calls that arrive on the UI executor. A slow
// dictionary asked there would freeze the window.
TEST_F(ViewModelTest, NoLookupRunsOnTheUiExecutor) {
  auto a = table("A", {{"alpha", 2}, {"alphabet", 1}, {"link", 1}, {"house", 1}});
  // Set before the session starts, so that the calls made while the library loads are watched as
  // well.
  a->ui = &ui;
  auto s = started({{"a.dsl", a}}, {"a.dsl"});
  ASSERT_TRUE(s->search("alpha"));
  ASSERT_TRUE(s->search("houses"));  // base forms
  ASSERT_TRUE(s->search("hoose"));   // near words over prefix candidates
  s->vm->userTypedQuery("alph");
  ui.advance(SuggestionService::kPause);
  ASSERT_TRUE(drive(ui, [&] { return !s->vm->published().suggestions.get().empty(); }));
  EXPECT_EQ(s->vm->published().suggestions.get(), (std::vector<std::string>{"alpha", "alphabet"}));
  ASSERT_TRUE(s->search("alpha"));
  s->vm->tapCrossReference("link", false);
  ASSERT_TRUE(s->settle());
  bool hovered = false;
  // The answer comes through a callback that writes to a local variable, so the test waits for it
  // before leaving.
  s->vm->hoverChoices("alpha", [&](std::optional<LinkDisambiguation>) { hovered = true; });
  ASSERT_TRUE(drive(ui, [&] { return hovered; }));
  // Makes the zero on the next line mean something: the source was asked, just not there.
  EXPECT_GT(a->calls.load(), 0);
  EXPECT_EQ(a->callsOnUi.load(), 0);
}

// ---- links ------------------------------------------------------------------------------------

class LinkTest : public ViewModelTest {
 protected:
  std::unique_ptr<Session> s;
  dict::Uuid a, b;
  // Words are spread so that each link case has its match: "one" and "three" are in A alone,
  // "onlyb" and "twice" in B alone, and "both" has two entries in A and one in B. "start" is in A
  // alone, so links are followed from an article of A.
  void SetUp() override {
    s = started({{"a.dsl", table("A", {{"start", 1}, {"one", 1}, {"three", 3}, {"both", 2}})},
                 {"b.dsl", table("B", {{"onlyb", 1}, {"both", 1}, {"twice", 2}})}},
                {"a.dsl", "b.dsl"});
    a = s->dictionaryTitled("A")->id();
    b = s->dictionaryTitled("B")->id();
    ASSERT_TRUE(s->search("start"));  // A's article is shown
  }
  void TearDown() override { s.reset(); }
};

TEST_F(LinkTest, FollowsOneEntryOrOpensTheMenu) {
  struct Case {
    // The expected query and count show whether the link was followed or the list still holds
    // "start". A menuOptions of -1 stands for no menu.
    std::string word;
    bool forceMenu;
    bool followFirst;
    std::string shownQuery;  // after the click
    std::size_t shownCount;
    int menuOptions;  // -1: no menu
    bool dictionariesKind;
  };
  // Without the menu key the article's own dictionary is asked, and a menu opens only for several
  // entries when following the first is switched off: "three" then offers its three meanings. With
  // the menu key there is one choice per dictionary, even for a single one: "both" has three
  // entries but two choices.
  const std::vector<Case> cases{
      {"one", false, true, "one", 1, -1, false},
      {"one", false, false, "one", 1, -1, false},
      {"three", false, true, "three", 3, -1, false},
      {"three", false, false, "start", 1, 3, false},
      {"one", true, true, "start", 1, 1, true},
      {"both", true, true, "start", 1, 2, true},
  };
  for (const Case& c : cases) {
    // A followed link replaces the article, so each case goes back to A's "start" first. The
    // visits are counted after this search, so the difference is the link's alone.
    ASSERT_TRUE(s->search("start"));
    settings::UserSettings::followFirstLinkMatch.write(s->defaults, c.followFirst);
    const std::size_t visitsBefore = s->vm->published().navigationHistory.get().visits.size();
    // The spaces stand for a link text with blanks around it. They must not count as part of the
    // word.
    s->vm->tapCrossReference("  " + c.word + " ", c.forceMenu);
    ASSERT_TRUE(s->settle()) << c.word;
    const std::string label = c.word + (c.forceMenu ? " with the menu key" : "") +
                              (c.followFirst ? "" : " without following the first");
    EXPECT_EQ(s->shown().query, c.shownQuery) << label;
    EXPECT_EQ(s->shown().results.size(), c.shownCount) << label;
    EXPECT_FALSE(s->vm->published().linkFallback.get()) << label;
    const auto menu = s->vm->published().linkDisambiguation.get();
    if (c.menuOptions < 0) {
      EXPECT_FALSE(menu) << label;
      EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 0) << label;
      // A followed link is one step that can be taken back, with the first of its entries
      // selected.
      EXPECT_EQ(s->vm->published().navigationHistory.get().visits.size(), visitsBefore + 1) << label;
      continue;
    }
    ASSERT_TRUE(menu) << label;
    EXPECT_EQ(static_cast<int>(menu->options.size()), c.menuOptions) << label;
    EXPECT_EQ(std::holds_alternative<LinkDisambiguation::Dictionaries>(menu->kind), c.dictionariesKind) << label;
    // Choices among meanings carry a preview to tell them apart; choices among dictionaries do
    // not.
    for (const auto& option : menu->options) EXPECT_EQ(option.preview.has_value(), !c.forceMenu) << label;
    if (const auto* meanings = std::get_if<LinkDisambiguation::Meanings>(&menu->kind)) {
      EXPECT_EQ(meanings->dictionaryTitle, "A") << label;
    }
    if (c.word == "both") {
      EXPECT_EQ(menu->options[0].sourceID, a);
      EXPECT_EQ(menu->options[1].sourceID, b);
      // The index counts through the entries of both dictionaries: A's are 0 and 1, so B's first
      // is 2.
      EXPECT_EQ(menu->options[1].index, 2) << "B's entry follows A's two";
    }
    // Opening the menu goes nowhere yet, so there is nothing to step back to.
    EXPECT_EQ(s->vm->published().navigationHistory.get().visits.size(), visitsBefore) << label;
  }
}

TEST_F(LinkTest, ChoosingAnOptionShowsItsEntry) {
  // Otherwise the first of the three entries would be shown at once and there would be no menu to
  // choose from.
  settings::UserSettings::followFirstLinkMatch.write(s->defaults, false);
  s->vm->tapCrossReference("three", false);
  ASSERT_TRUE(s->settle());
  const auto menu = s->vm->published().linkDisambiguation.get();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->options.size(), 3u);
  // Options are chosen by id. The third option must lead to row 2, and the visit recorded has to
  // point at that row too.
  s->vm->chooseLinkOption(menu->options[2].id);
  EXPECT_FALSE(s->vm->published().linkDisambiguation.get());
  EXPECT_EQ(s->shown().query, "three");
  EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 2);
  EXPECT_EQ(s->vm->published().navigationHistory.get().current()->entryIndex, 2);
  // A link that was followed by choice counts as a look-up and enters the history.
  EXPECT_EQ(s->historyQueries().back(), "three");

  // A stale option only closes the menu.
  s->vm->setLinkDisambiguation(menu);
  s->vm->chooseLinkOption(dict::Uuid::random());
  EXPECT_FALSE(s->vm->published().linkDisambiguation.get());
  EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 2);
}

// None of the three words is in A, so each link first ends in the banner. Searching the other
// dictionaries then leads to an article, to a banner that says they have nothing either, or to a
// menu.
TEST_F(LinkTest, BannerOffersTheOtherDictionaries) {
  struct Case {
    std::string word;
    std::vector<std::string> afterOthers;  // shown bodies after searching the others
    bool othersMissing;
    int menuOptions;
  };
  // For "twice" the list still shows "start", because the menu is waiting for a choice. For
  // "nothing" it stays because there is nothing to show.
  const std::vector<Case> cases{
      {"onlyb", {"onlyb #1 in B"}, false, -1},
      {"nothing", {"start #1 in A"}, true, -1},
      {"twice", {"start #1 in A"}, false, 1},  // two entries of one dictionary: one choice
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s->search("start"));
    s->vm->tapCrossReference(c.word, false);
    ASSERT_TRUE(s->settle()) << c.word;
    const auto banner = s->vm->published().linkFallback.get();
    ASSERT_TRUE(banner) << c.word;
    // The stage tells the window whether to offer the other dictionaries or to say that they were
    // searched as well. The origin names the dictionary the link was read in.
    EXPECT_EQ(banner->stage, ArticleLinkFallback::Stage::localMissing) << c.word;
    EXPECT_EQ(banner->originTitle, "A") << c.word;
    EXPECT_EQ(banner->originID, a) << c.word;
    EXPECT_EQ(s->shown().note, SearchNote{note::LinkNotFound{c.word}}) << c.word;
    EXPECT_EQ(s->shown().query, "start") << "the list keeps its results";

    s->vm->searchOtherDictionariesForLink();
    ASSERT_TRUE(s->settle()) << c.word;
    EXPECT_EQ(s->shownBodies(), c.afterOthers) << c.word;
    const auto after = s->vm->published().linkFallback.get();
    EXPECT_EQ(after.has_value(), c.othersMissing) << c.word;
    if (after) {
      EXPECT_EQ(after->stage, ArticleLinkFallback::Stage::othersMissing) << c.word;
    }
    const auto menu = s->vm->published().linkDisambiguation.get();
    EXPECT_EQ(menu ? static_cast<int>(menu->options.size()) : -1, c.menuOptions) << c.word;
  }
}

TEST_F(LinkTest, LinkInADisabledOrMutedDictionaryStillSearchesIt) {
  // B's article shown, then A muted, then back to A's article (shown from the visit list).
  ASSERT_TRUE(s->search("onlyb"));
  // A is muted while B's article is shown, so the refresh that follows has no row of A to drop,
  // and A's visit stays in the list.
  s->vm->toggleSessionMute(a);
  ASSERT_TRUE(s->settle());
  // Going back shows the results kept with the visit, so A's article appears although A is muted.
  s->vm->goBack();
  ASSERT_EQ(s->shownBodies(), std::vector<std::string>{"start #1 in A"});
  // A link without the menu key asks the dictionary of its article and does not look at the mute.
  s->vm->tapCrossReference("one", false);
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->shownBodies(), std::vector<std::string>{"one #1 in A"});

  bool answered = false;
  std::optional<LinkDisambiguation> hover;
  // The hover menu offers the dictionaries in scope. "both" is in A and B, so A's absence comes
  // from the mute and not from a missing word.
  s->vm->hoverChoices("both", [&](std::optional<LinkDisambiguation> d) {
    hover = std::move(d);
    answered = true;
  });
  ASSERT_TRUE(drive(ui, [&] { return answered; }));
  ASSERT_TRUE(hover);
  ASSERT_EQ(hover->options.size(), 1u) << "A is muted: only B is offered";
  EXPECT_EQ(hover->options[0].sourceID, b);
}

// ---- back and forward -------------------------------------------------------------------------

TEST_F(ViewModelTest, BackAndForwardOverSeveralVisits) {
  auto s = started({{"a.dsl", table("A", {{"w1", 1}, {"w2", 2}, {"w3", 1}, {"w4", 1}})}}, {"a.dsl"});
  for (const char* w : {"w1", "w2", "w3"}) ASSERT_TRUE(s->search(w));
  s->vm->goForward();  // at the end: nothing
  EXPECT_EQ(s->shown().query, "w3");

  s->vm->goBack();
  EXPECT_EQ(s->shown().query, "w2");
  // A step back or forward says so in the note, in place of the number of dictionaries.
  EXPECT_EQ(s->shown().note, SearchNote{note::Suffix{"back"}});
  EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 0);
  // The user picks row 1 of w2: another entry, so a new visit replaces the forward one (w3).
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("w2", 1));
  // Reads the published visits afresh at each call, so one helper serves for the states before and
  // after a step.
  const auto queriesOf = [&] {
    std::vector<std::string> out;
    for (const auto& v : s->vm->published().navigationHistory.get().visits) {
      out.push_back(v.query + "#" + std::to_string(v.entryIndex));
    }
    return out;
  };
  EXPECT_EQ(queriesOf(), (std::vector<std::string>{"w1#0", "w2#0", "w2#1"}));

  // From w2#1 to w2#0: two visits of one query are two steps, and just the selected row changes.
  s->vm->goBack();
  EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 0);
  s->vm->goBack();
  EXPECT_EQ(s->shown().query, "w1");
  // The search field follows the step too, so Return would repeat the word that is shown.
  EXPECT_EQ(s->vm->published().searchQuery.get(), "w1");
  s->vm->goBack();  // at the start: nothing
  EXPECT_EQ(s->shown().query, "w1");
  s->vm->goForward();
  // Two steps from w1 pass w2#0 and end at w2#1, so the row is restored with the visit and not set
  // to the first.
  s->vm->goForward();
  EXPECT_EQ(s->shown().query, "w2");
  EXPECT_EQ(s->shown().note, SearchNote{note::Suffix{"forward"}});
  EXPECT_EQ(s->vm->currentSelectedEntryIndex(), 1);
  EXPECT_EQ(queriesOf().size(), 3u) << "moving records nothing";

  // Two steps back reach w1, which leaves two visits ahead for the new search to drop.
  s->vm->goBack();
  s->vm->goBack();
  ASSERT_TRUE(s->search("w4"));  // from the middle: the forward visits go
  EXPECT_EQ(queriesOf(), (std::vector<std::string>{"w1#0", "w4#0"}));
}

// The real store over a folder whose lock file cannot be opened (here a folder of that name, which
// stops root too): the start names the lock file and its reason, not the history store.
TEST_F(ViewModelTest, ALockFileThatCannotBeOpenedIsNamedAsTheCause) {
  // The path is the place where the session keeps its stores. A folder with the lock file's name
  // is put there before the session is made.
  std::filesystem::create_directories(folder.path() / "data" / "session" / std::string(library::kProductLockFileName));
  auto s = session({});
  ASSERT_TRUE(s->launchAndWait());
  // The reason is fetched from the system in the same way at run time, so the test does not depend
  // on the platform's wording.
  const std::string text = "The library folder's lock file could not be opened: " +
                           std::generic_category().message(EISDIR);
  EXPECT_EQ(s->vm->startupState(), (LookupViewModel::StartupState{Kind::failed, text}));
  EXPECT_EQ(s->vm->published().loadError.get(), text);
  ASSERT_FALSE(s->activities.empty());
  // Reported as the history store's failure, because the lock is taken while that store is opened.
  // The text alone names the lock file.
  EXPECT_EQ(s->activities.back(),
            reader::ReaderActivity{reader::activity::StartupFailed{reader::StartupFailure::historyStore}});
}

// ---- groups and scope -------------------------------------------------------------------------

TEST_F(ViewModelTest, GroupsAndMutesChangeTheScope) {
  auto s = started({{"a.dsl", table("A", {{"word", 1}})},
                    {"b.dsl", table("B", {{"word", 1}})},
                    {"c.dsl", table("C", {{"word", 1}})}},
                   {"a.dsl", "b.dsl", "c.dsl"});
  const dict::Uuid a = s->dictionaryTitled("A")->id();
  const dict::Uuid c = s->dictionaryTitled("C")->id();
  const dict::Uuid group = s->manager->createGroup("AC");
  // C before A, the reverse of the library's order, so the order of the rows shows which of the
  // two lists was used.
  s->manager->setGroupMembers(group, {c, a});
  ui.runUntilIdle();
  ASSERT_TRUE(s->search("word"));
  EXPECT_EQ(s->shownBodies(), (std::vector<std::string>{"word #1 in A", "word #1 in B", "word #1 in C"}));

  s->vm->setActiveGroup(GroupSelection::of(group));
  // No new search is submitted here: the change of scope alone looks the shown word up again, and
  // settle waits for that.
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->defaults->text(kActiveGroupKey), library::upperCaseText(group));
  EXPECT_EQ(s->shownBodies(), (std::vector<std::string>{"word #1 in C", "word #1 in A"})) << "the group's order";
  // This is not the number of the group's members, which is two. It falls to 2 below when C is
  // muted.
  EXPECT_EQ(s->shown().note, SearchNote{note::Sources{3}});
  EXPECT_EQ(s->vm->activeGroupName(), "AC");

  s->vm->toggleSessionMute(c);
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->shownBodies(), std::vector<std::string>{"word #1 in A"});
  EXPECT_EQ(s->shown().note, SearchNote{note::Sources{2}}) << "a refresh leaves muted dictionaries out";
  EXPECT_EQ(s->vm->ribbonSources().size(), 2u) << "the ribbon keeps muted chips";

  s->vm->toggleSessionMute(a);
  ASSERT_TRUE(s->settle());
  // B is neither muted nor empty, but it is outside the active group, so nothing is left to ask.
  EXPECT_FALSE(s->vm->hasActiveSource());
  s->vm->setSearchQuery("word");
  s->vm->submitSearch();
  EXPECT_FALSE(std::holds_alternative<LookupRequestMachine::Running>(s->vm->lookupRequestState()))
      << "nothing to search: no request";

  const auto items = s->vm->groupSelectorItems();
  // The selector counts members whether or not they are muted: three for "All" and two for the
  // group, with A and C both muted at this point.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (LookupViewModel::GroupSelectorItem{GroupSelection::all(), "All", 3}));
  EXPECT_EQ(items[1], (LookupViewModel::GroupSelectorItem{GroupSelection::of(group), "AC", 2}));

  // The last argument chooses the side: false puts A before C, which turns the stored order C, A
  // into A, C.
  s->vm->reorderRibbon(a, c, false);  // A before C in the group
  ui.runUntilIdle();
  EXPECT_EQ(s->vm->published().groups.get()[0].memberIDs, (std::vector<dict::Uuid>{a, c}));
  s->vm->reorderRibbon(a, a, true);  // onto itself: nothing
  EXPECT_EQ(s->vm->published().groups.get()[0].memberIDs, (std::vector<dict::Uuid>{a, c}));

  s->vm->deleteGroup(group);
  ui.runUntilIdle();
  // The deleted group was the active one, so the selection falls back to all dictionaries and the
  // stored choice is removed with it.
  EXPECT_EQ(s->vm->published().groupSelection.get(), GroupSelection::all());
  EXPECT_FALSE(s->defaults->text(kActiveGroupKey));
  // Mutes belong to the session and not to the group: A and C stay muted after the group has gone.
  EXPECT_EQ(s->vm->activeScope().size(), 1u) << "B, the one dictionary not muted";
}

// The derived values a window binds to: the selected entry follows its value when a mute puts
// another dictionary's entry under the same row id; an entry finds its dictionary by id, by title
// only when the title is unique; zoom reads and writes are finite and clamped.
TEST_F(ViewModelTest, DerivedValuesFollowTheSelectedEntryScopeAndZoom) {
  TableFuzzy* fuzzy = nullptr;
  LookupViewModel::Options options;
  auto owned = std::make_shared<TableFuzzy>();
  // The options are moved into the session below. This pointer lets the test give a dictionary a
  // full-text index later on; "owned" keeps the object alive throughout.
  fuzzy = owned.get();
  options.fuzzy = owned;
  // Two dictionaries with the same title and the same word, so neither can tell the entries apart;
  // the id alone can.
  auto s = started({{"a.dsl", table("Same", {{"cat", 1}})}, {"b.dsl", table("Same", {{"cat", 1}})}},
                   {"a.dsl", "b.dsl"}, std::move(options));
  const auto& all = s->manager->dictionaries();
  ASSERT_EQ(all.size(), 2u);
  const dict::Uuid a = all[0].id();
  const dict::Uuid b = all[1].id();
  EXPECT_TRUE(s->vm->published().activeSourceAvailable.get());
  // No dictionary has a full-text index yet, although a fuzzy service is present.
  EXPECT_FALSE(s->vm->published().fullTextAvailable.get());

  ASSERT_TRUE(s->search("cat"));
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("cat", 0));
  ui.runUntilIdle();
  auto selected = s->vm->published().selectedEntryValue.get();
  ASSERT_TRUE(selected && selected->sourceID);
  EXPECT_EQ(*selected->sourceID, a);
  EXPECT_EQ(s->vm->sourceForEntry(*selected)->id(), a) << "by id, although both are titled Same";
  // A copy of the entry without its id, as from a source that gives just a title. Choosing one of
  // the two would be a guess.
  dict::DictionaryEntry untagged = *selected;
  untagged.sourceID.reset();
  EXPECT_FALSE(s->vm->sourceForEntry(untagged)) << "a shared title names no dictionary";

  s->vm->toggleSessionMute(a);  // B's entry comes under the same row id
  ASSERT_TRUE(s->settle());
  ui.runUntilIdle();
  // The id is made from the query and the row, so "cat" at row 0 keeps it although the entry
  // behind it is now B's. A window that watched the id alone would go on showing A's article.
  EXPECT_EQ(s->vm->published().selectedEntryID.get(), LookupViewModel::deterministicID("cat", 0));
  selected = s->vm->published().selectedEntryValue.get();
  ASSERT_TRUE(selected && selected->sourceID);
  EXPECT_EQ(*selected->sourceID, b) << "the article follows the entry, not the row id";

  fuzzy->withFullText.insert(b);
  // The index is added without a notice, so it takes a change of scope to have the question asked
  // again. A returns here and B keeps its place.
  s->vm->toggleSessionMute(a);
  ASSERT_TRUE(s->settle());
  ui.runUntilIdle();
  EXPECT_TRUE(s->vm->published().fullTextAvailable.get());
  s->vm->toggleSessionMute(a);
  s->vm->toggleSessionMute(b);
  ASSERT_TRUE(s->settle());
  ui.runUntilIdle();
  EXPECT_FALSE(s->vm->published().activeSourceAvailable.get());
  // B has its index still, but a muted dictionary does not count towards what can be searched.
  EXPECT_FALSE(s->vm->published().fullTextAvailable.get());

  struct ZoomCase {
    settings::Value stored;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The range runs from 0.5 to 3.0. A finite number outside it is moved to the nearer end: 0.4
  // gives 0.5, and 1e308 gives 3.0. Infinity, NaN and a text that is no number are not clamped but
  // give the default 1.0.
  for (const ZoomCase& c : {ZoomCase{settings::Value(nan), 1.0}, ZoomCase{settings::Value(inf), 1.0},
                            ZoomCase{settings::Value(1e308), 3.0}, ZoomCase{settings::Value(4.0), 3.0},
                            ZoomCase{settings::Value(0.4), 0.5}, ZoomCase{settings::Value(std::string("abc")), 1.0},
                            ZoomCase{settings::Value(1.3), 1.3}}) {
    // Written to the store directly, past setArticleZoom and its own limits, as a settings file
    // edited by hand would be.
    s->defaults->set("articleZoom", c.stored);
    EXPECT_DOUBLE_EQ(s->vm->articleZoom(), c.expected);
  }
  s->defaults->remove("articleZoom");
  EXPECT_DOUBLE_EQ(s->vm->articleZoom(), 1.0) << "absent";
  // 3.9 is above the range, so the published value must be 3.0 and not what was asked for.
  s->vm->setArticleZoom(4.0 - 0.1);
  EXPECT_DOUBLE_EQ(s->vm->published().articleZoom.get(), 3.0);
  s->vm->setArticleZoom(nan);
  EXPECT_DOUBLE_EQ(s->vm->articleZoom(), 1.0);
  EXPECT_DOUBLE_EQ(s->vm->published().articleZoom.get(), 1.0);
}

// A full disk: a zoom or a group the store cannot write is not made, so what the window shows
// stays what is stored; once the store can write again, both are made.
TEST_F(ViewModelTest, AChoiceTheStoreCannotWriteIsNotMade) {
  auto s = started({{"a.dsl", table("A", {{"word", 1}})}}, {"a.dsl"});
  const dict::Uuid group = s->manager->createGroup("A only");
  ui.runUntilIdle();
  const auto settingsFolder = s->defaults->path().parent_path();
  // Replacing the folder by a plain file makes writing fail even for root, whom withdrawn
  // permissions would not stop.
  std::filesystem::remove_all(settingsFolder);
  testing::touch(settingsFolder);  // a file where the folder should be
  s->vm->setArticleZoom(1.5);
  s->vm->setActiveGroup(GroupSelection::of(group));
  ui.runUntilIdle();
  // Both the published and the stored value are looked at: a zoom shown but not stored would jump
  // back at the next start.
  EXPECT_DOUBLE_EQ(s->vm->published().articleZoom.get(), 1.0);
  EXPECT_DOUBLE_EQ(s->vm->articleZoom(), 1.0);
  EXPECT_EQ(s->vm->published().groupSelection.get(), GroupSelection::all());
  EXPECT_FALSE(s->defaults->text(kActiveGroupKey));

  // Only the file in the way is removed. The store has to make its folder again by itself when the
  // next value is written.
  std::filesystem::remove(settingsFolder);
  s->vm->setArticleZoom(1.5);
  s->vm->setActiveGroup(GroupSelection::of(group));
  ui.runUntilIdle();
  EXPECT_DOUBLE_EQ(s->vm->published().articleZoom.get(), 1.5);
  EXPECT_EQ(s->vm->published().groupSelection.get(), GroupSelection::of(group));
}

TEST_F(ViewModelTest, StoredGroupSelectionIsRestoredAndAMissingGroupMeansAll) {
  // isGroup tells whether the stored text is read as a group id, not whether that group exists.
  struct Case {
    std::string stored;
    bool isGroup;
  };
  const dict::Uuid missing = dict::Uuid::random();
  // A well-formed id stays selected although no group has it; a text that is no id leaves the
  // selection at all dictionaries. The scope must come out the same for both.
  const std::vector<Case> cases{{library::upperCaseText(missing), true}, {"not an id", false}, {"", false}};
  for (const Case& c : cases) {
    testing::TempFolder own;
    {
      // Opens the settings with the same names and folders as the session below, so the value lies
      // where the session reads it. The block closes this store first.
      auto store = reader::HostContext::isolated("Tarnwick tests", "session", own.path() / "data",
                                                 own.path() / "settings")
                       .defaults;
      if (!c.stored.empty()) store->set(std::string(kActiveGroupKey), c.stored);
    }
    Session s(ui, pool, own.path(), {{"a.dsl", table("A", {{"word", 1}})}});
    // Read before the launch: the selection comes from the settings when the view model is made,
    // while the groups are not loaded yet.
    EXPECT_EQ(s.vm->published().groupSelection.get().group.has_value(), c.isGroup) << c.stored;
    ASSERT_TRUE(s.launchAndWait());
    ASSERT_TRUE(add(s, {file("a.dsl")}));
    // One dictionary was added and one is in scope, so a group that cannot be found does not leave
    // the user with nothing to search.
    EXPECT_EQ(s.vm->activeScope().size(), 1u) << c.stored;
  }
}

TEST_F(ViewModelTest, LanguageGroupsFromLanguagePairs) {
  // A and D share a pair and so a group. B has no pair and joins none. C has the same language on
  // both sides.
  const dict::LanguagePair engDeu{"eng", "deu"};
  auto s = started({{"a.dsl", table("A", {{"a", 1}}, engDeu)},
                    {"b.dsl", table("B", {{"b", 1}})},
                    {"c.dsl", table("C", {{"c", 1}}, dict::LanguagePair{"eng", "eng"})},
                    {"d.dsl", table("D", {{"d", 1}}, engDeu)}},
                   {"a.dsl", "b.dsl", "c.dsl", "d.dsl"});
  EXPECT_EQ(s->vm->suggestLanguageGroups(), 2);
  ui.runUntilIdle();
  const auto groups = s->vm->published().groups.get();
  ASSERT_EQ(groups.size(), 2u);
  // With the same language on both sides the name has no arrow. The groups are in order of name,
  // so "eng" stands before "eng → deu", although A precedes C in the library.
  EXPECT_EQ(groups[0].name, "eng");
  EXPECT_EQ(groups[0].memberIDs, std::vector<dict::Uuid>{s->dictionaryTitled("C")->id()});
  EXPECT_EQ(groups[1].name, "eng \u2192 deu");
  EXPECT_EQ(groups[1].memberIDs,
            (std::vector<dict::Uuid>{s->dictionaryTitled("A")->id(), s->dictionaryTitled("D")->id()}));
  // The number returned is that of groups newly made. Both pairs have theirs by now, so asking
  // again makes no duplicates.
  EXPECT_EQ(s->vm->suggestLanguageGroups(), 0);
}

}  // namespace
}  // namespace tarnwick::lookup
