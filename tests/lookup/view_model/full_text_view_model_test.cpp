// The look-up view model's full-text search over the library's own index coordinator (its real
// stores), on Debian's dictd "devil" and "jargon" (dict-devil, dict-jargon) with full-text files
// written here: what a search shown says about a dictionary whose full-text file it could not
// search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "indexes/checkpointed_build.h"
#include "indexes/full_text_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexing/index_coordinator.h"
#include "view_model_harness.h"
#include "installed.h"

namespace tarnwick::lookup {
namespace {

using library::IndexFamily;
using testing::drive;
using testing::Session;

const std::filesystem::path kDevil = "/usr/share/dictd/devil.index";
const std::filesystem::path kJargon = "/usr/share/dictd/jargon.index";

class ViewModelFullText : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : {kDevil, kJargon}) {
      if (!std::filesystem::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
    }
    s = std::make_unique<Session>(
        ui, pool, folder.path(), std::map<std::string, std::shared_ptr<const dict::DictionarySource>>{},
        LookupViewModel::Options{}, std::vector<std::filesystem::path>{},
        indexing::makeIndexCoordinatorFactory(ui, pool, {}, [this](const std::shared_ptr<indexing::IndexCoordinator>& made) {
          coordinator = made;
        }));
    s->manager->setLoader(manager::defaultLoad);
    ASSERT_TRUE(s->launchAndWait());
    s->vm->addFiles({kDevil, kJargon});
    ASSERT_TRUE(drive(ui, [&] {
      const auto text = s->vm->published().scanResult.get();
      return text && text->starts_with("Added");
    }));
    ASSERT_TRUE(coordinator);
    for (const auto& url : {kDevil, kJargon}) {
      for (const auto& d : s->manager->dictionaries()) {
        if (d.sourceURL() == url) ids.push_back(d.id());
      }
    }
    ASSERT_EQ(ids.size(), 2u);
    // Each dictionary's first headwords, every article about water, rivers and the sea.
    for (const dict::Uuid& id : ids) {
      coordinator->indexKey(id);
      ASSERT_TRUE(drive(ui, [&] { return coordinator->isKeyConfirmed(id); }));
      coordinator->enableIndex(library::IndexType::fullText, id);
      const auto source = s->manager->find(id)->source();
      std::vector<std::pair<std::string, std::string>> entries;
      std::set<std::string> folded;
      for (const std::string& word : source->allHeadwords()) {
        if (entries.size() == 5) break;
        if (!source->lookupExact(word).empty() && folded.insert(text::fold(word)).second) {
          entries.emplace_back(word, "water river sea");
        }
      }
      library::FullTextIndexStore(fullTextFile(id)).build(entries, std::nullopt, std::string("dictd"), std::nullopt, {});
    }
    s->vm->setSearchMode(SearchMode::fullText);
  }
  void TearDown() override {
    if (coordinator) {
      bool closed = false;
      coordinator->awaitClosed([&] { closed = true; });
      EXPECT_TRUE(drive(ui, [&] { return closed; }));
    }
    s.reset();
    coordinator.reset();
    ui.runUntilIdle();
  }

  std::filesystem::path fullTextFile(const dict::Uuid& id) {
    return coordinator->indexStorage().ensuredURL(IndexFamily::fullText, coordinator->indexKey(id));
  }
  void stamp(const dict::Uuid& id, std::string_view state) {
    library::sqlite::Database database(fullTextFile(id), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([&](library::sqlite::Connection& c) { library::writeMeta(c, library::MetaKey::buildState, state); });
  }
  std::set<dict::Uuid> dictionariesShown() const {
    std::set<dict::Uuid> from;
    for (const auto& entry : s->shown().results) {
      if (entry.sourceID) from.insert(*entry.sourceID);
    }
    return from;
  }

  runtime::ManualExecutor ui;
  runtime::TaskPool pool{3};
  testing::TempFolder folder;
  std::shared_ptr<indexing::IndexCoordinator> coordinator;
  std::unique_ptr<Session> s;
  std::vector<dict::Uuid> ids;  // devil, jargon
};

// A full-text file whose build did not reach its end (a kill leaves "building"), or one marked
// damaged, is not searched: the results shown name its dictionary, the other dictionary's hits
// stay; a complete file is searched and nothing is named. The dictionary leaving the library
// leaves the name.
TEST_F(ViewModelFullText, ADictionaryWhoseIndexIsNotCompleteIsNamedUnderTheResults) {
  const dict::Uuid devil = ids[0];
  const dict::Uuid jargon = ids[1];
  struct Case {
    std::string_view jargonState;
    std::string query;  // another word each time, so that each case searches anew
    std::vector<dict::Uuid> unsearched;
  };
  const std::vector<Case> cases{
      {library::kBuildStateComplete, "water", {}},
      {library::kBuildStateBuilding, "river", {jargon}},
      {library::kBuildStateDamaged, "sea", {jargon}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jargonState));
    stamp(jargon, c.jargonState);
    ASSERT_TRUE(s->search(c.query));
    const SearchShown shown = s->shown();
    ASSERT_EQ(shown.query, c.query);
    EXPECT_EQ(shown.results.unsearched(), c.unsearched);
    const std::set<dict::Uuid> expectedFrom =
        c.unsearched.empty() ? std::set<dict::Uuid>{devil, jargon} : std::set<dict::Uuid>{devil};
    EXPECT_EQ(dictionariesShown(), expectedFrom);
  }

  stamp(jargon, library::kBuildStateBuilding);
  ASSERT_TRUE(s->search("water"));
  ASSERT_EQ(s->shown().results.unsearched(), std::vector<dict::Uuid>{jargon});
  // On the executor, as the window asks (the removal asks the coordinator what is left to search).
  ui.post([&] { s->vm->removeDictionaries({jargon}); });
  ASSERT_TRUE(drive(ui, [&] { return s->manager->find(jargon) == nullptr; }));
  EXPECT_TRUE(s->shown().results.unsearched().empty());
  EXPECT_FALSE(s->shown().results.empty()) << "the devil's hits stay";
}

// Every dictionary whose full-text switch is on and that could not be searched is named, the one
// whose index was never built (no file at all) too; when none could be searched, the results say
// so rather than standing for "no article holds the word".
TEST_F(ViewModelFullText, EveryDictionaryNotSearchedIsNamedAndNothingSearchedIsTold) {
  const dict::Uuid devil = ids[0];
  const dict::Uuid jargon = ids[1];
  constexpr std::string_view neverBuilt = "never built";  // no file
  struct Case {
    std::string_view devilState;
    std::string_view jargonState;
    std::string query;  // another word each time, so that each case searches anew
    std::vector<dict::Uuid> unsearched;
    bool searchedNothing;
  };
  const std::vector<Case> cases{
      {library::kBuildStateComplete, library::kBuildStateComplete, "water", {}, false},
      {library::kBuildStateComplete, neverBuilt, "river", {jargon}, false},
      {library::kBuildStateComplete, library::kBuildStateBuilding, "sea", {jargon}, false},
      {library::kBuildStateBuilding, library::kBuildStateBuilding, "water", {devil, jargon}, true},
      {library::kBuildStateBuilding, neverBuilt, "river", {devil, jargon}, true},
      {neverBuilt, neverBuilt, "sea", {devil, jargon}, true},
  };
  // Each file as it was written by the fixture, to be put back for the cases that have it.
  std::map<dict::Uuid, std::string> written;
  for (const dict::Uuid& id : ids) {
    std::ifstream in(fullTextFile(id), std::ios::binary);
    written[id] = std::string(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(written[id].empty());
  }
  const auto prepare = [&](const dict::Uuid& id, std::string_view state) {
    const std::filesystem::path file = fullTextFile(id);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    if (state == neverBuilt) {
      std::filesystem::remove(file);
      return;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << written[id];
    stamp(id, state);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.devilState) + " / " + std::string(c.jargonState));
    prepare(devil, c.devilState);
    prepare(jargon, c.jargonState);
    ASSERT_TRUE(s->search(c.query));
    const SearchShown shown = s->shown();
    ASSERT_EQ(shown.query, c.query);
    EXPECT_EQ(shown.results.unsearched(), c.unsearched);
    EXPECT_EQ(shown.results.searchedNothing(), c.searchedNothing);
    EXPECT_EQ(shown.results.empty(), c.searchedNothing) << "the devil's hits are listed whenever it is searched";
  }
}

// A dictionary left out because its full-text build failed: the model gives the build's reason
// (the indexing service's, through the hook the session sets) when every one left out failed,
// and nothing when one of them is only not ready yet.
TEST_F(ViewModelFullText, TheReasonAFailedBuildGaveIsKeptForWhatTheSearchSays) {
  const dict::Uuid devil = ids[0];
  const dict::Uuid jargon = ids[1];
  const std::string reason = "cannot create the index folder: Not a directory";
  s->vm->setFullTextBuildFailure([&](const dict::Uuid& id) -> std::optional<std::string> {
    if (id == jargon) return reason;
    return std::nullopt;
  });
  std::filesystem::remove(fullTextFile(jargon));
  ASSERT_TRUE(s->search("water"));
  ASSERT_EQ(s->shown().results.unsearched(), std::vector<dict::Uuid>{jargon});
  EXPECT_EQ(s->vm->fullTextBuildFailure(s->shown().results.unsearched()), reason);
  EXPECT_EQ(s->vm->fullTextBuildFailure({devil, jargon}), std::nullopt) << "the devil's is not a failed build";
  EXPECT_EQ(s->vm->fullTextBuildFailure({}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::lookup
