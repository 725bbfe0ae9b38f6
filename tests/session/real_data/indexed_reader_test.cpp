// A composed reader (session::makeReaderServices) over Debian's dictd WordNet and GCIDE, added
// with automatic building on, so the indexing service builds every body, fuzzy and full-text
// index through the index coordinator into the storage folder. Then the look-up view model
// answers near words from the fuzzy index files and full-text searches from the full-text files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "lookup/lookup_view_model.h"
#include "session/reader_composition.h"
#include "session/reader_facade.h"
#include "session_fixtures.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::session {
namespace {

using testing::SessionHarness;

const std::vector<std::filesystem::path> kFiles{"/usr/share/dictd/wn.index", "/usr/share/dictd/gcide.index"};

class IndexedReader : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : kFiles) {
      if (!std::filesystem::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
    }
    reader = std::make_unique<DictionaryReader>(h.host, makeReaderServices(h.ui, h.pool));
    reader->activate();
    ASSERT_TRUE(h.pump([&] {
      vm = lookupViewModelOf(reader->lifecycle().currentSession());
      return vm && vm->startupState().kind == lookup::LookupViewModel::StartupState::Kind::ready;
    }));
    vm->addFiles(kFiles);
    ASSERT_TRUE(h.pump([&] { return vm->published().scanResult.get() == std::optional<std::string>("Added 2 dictionaries."); }));
    const auto session = reader->lifecycle().currentSession();
    const auto indexing = session->indexing();
    // Every build queued for the two dictionaries ran to its end. Building them takes minutes on
    // a loaded 2-core machine, so this wait has a bound of its own.
    ASSERT_TRUE(h.pump(
        [&] {
          for (const auto& d : session->manager()->dictionaries()) {
            for (auto type : {library::IndexType::body, library::IndexType::fuzzy, library::IndexType::fullText}) {
              if (indexing->isQueued(d.id(), type)) return false;
            }
          }
          return true;
        },
        std::chrono::minutes(20)))
        << "the index builds never finished";
    ASSERT_TRUE(indexing->failed().empty()) << "every build succeeded";
    for (const auto& d : session->manager()->dictionaries()) ids.push_back(d.id());
    ASSERT_EQ(ids.size(), 2u);
    const auto index = h.host.containerURL;
    ASSERT_TRUE(index);
    std::size_t fuzzyFiles = 0;
    std::size_t fullTextFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*index / "Index")) {
      fuzzyFiles += entry.path().filename() == "fuzzy.sqlite" ? 1 : 0;
      fullTextFiles += entry.path().filename() == "fulltext.sqlite" ? 1 : 0;
    }
    ASSERT_EQ(fuzzyFiles, 2u);
    ASSERT_EQ(fullTextFiles, 2u);
  }
  void TearDown() override {
    if (!reader) return;
    vm.reset();
    std::optional<bool> stopped;
    reader->deactivateAndWait([&](bool finished) { stopped = finished; });
    EXPECT_TRUE(h.pump([&] { return stopped.has_value(); }));
    reader.reset();
  }

  // Submits the query in `mode` and returns what is shown for it.
  lookup::SearchShown search(const std::string& query, lookup::SearchMode mode) {
    vm->setSearchMode(mode);
    vm->setSearchQuery(query);
    vm->submitSearch();
    lookup::SearchShown out;
    EXPECT_TRUE(h.pump([&] {
      const auto state = vm->published().searchState.get();
      const auto* shown = std::get_if<lookup::SearchShown>(&state);
      if (!shown || shown->query != query ||
          std::holds_alternative<lookup::LookupRequestMachine::Running>(vm->lookupRequestState())) {
        return false;
      }
      out = *shown;
      return true;
    })) << query;
    return out;
  }
  static std::vector<std::string> foldedHeadwords(const lookup::SearchShown& shown) {
    std::vector<std::string> out;
    for (const auto& e : shown.results) {
      for (const auto& h : e.headwords) out.push_back(text::fold(h));
    }
    return out;
  }

  SessionHarness h;
  std::unique_ptr<DictionaryReader> reader;
  std::shared_ptr<lookup::LookupViewModel> vm;
  std::vector<dict::Uuid> ids;
};

// Building the two dictionaries' indexes takes most of this test's time, so both kinds of
// answer are checked over one build.
TEST_F(IndexedReader, NearWordsAndFullTextComeFromTheIndexFiles) {
  {
    SCOPED_TRACE("near words from the fuzzy index files");
    struct Case {
      std::string query;
      std::string expected;
    };
    // The in-memory matcher only sees headwords sharing the query's first three letters; a wrong
    // first letter ("vefinitely") can only be mended by the index files, which hold every headword.
    const std::vector<Case> cases{{"definately", "definitely"}, {"vefinitely", "definitely"}};
    for (const Case& c : cases) {
      const auto shown = search(c.query, lookup::SearchMode::headword);
      const auto headwords = foldedHeadwords(shown);
      EXPECT_NE(std::find(headwords.begin(), headwords.end(), c.expected), headwords.end()) << c.query;
      EXPECT_EQ(std::find(headwords.begin(), headwords.end(), c.query), headwords.end()) << c.query;
    }
  }
  {
    SCOPED_TRACE("full text from the full-text index files");
    // Words of WordNet's article for "house" ("a dwelling that serves as living quarters for one
    // or more families"), not a headword; a hit shows every entry of its headword.
    const auto shown = search("dwelling families", lookup::SearchMode::fullText);
    ASSERT_FALSE(shown.results.empty());
    std::set<dict::Uuid> sources;
    bool bothWords = false;
    for (const auto& e : shown.results) {
      ASSERT_TRUE(e.sourceID);
      sources.insert(*e.sourceID);
      const std::string body = text::fold(e.markup.plainText());
      bothWords = bothWords || (body.find("dwelling") != std::string::npos && body.find("famil") != std::string::npos);
    }
    EXPECT_TRUE(bothWords) << "an article holding both words";
    EXPECT_EQ(sources.size(), 2u) << "both dictionaries' full-text files answer";
    const auto headwords = foldedHeadwords(shown);
    EXPECT_NE(std::find(headwords.begin(), headwords.end(), "house"), headwords.end());

    // A term no article holds finds nothing.
    EXPECT_TRUE(search("qzxqzxqzx", lookup::SearchMode::fullText).results.empty());
  }
}

}  // namespace
}  // namespace tarnwick::session
