// The look-up view model's full-text search over the library's own index coordinator (its real
// stores), on Debian's dictd "devil" and "jargon" (dict-devil, dict-jargon) with full-text files
// written here: what a search shown says about a dictionary whose full-text file it could not
// search.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "indexes/checkpointed_build.h"
#include "indexes/full_text_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexing/index_coordinator.h"
#include "view_model_harness.h"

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
      if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " is not installed";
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

}  // namespace
}  // namespace tarnwick::lookup
