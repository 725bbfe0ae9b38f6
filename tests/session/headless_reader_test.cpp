// A whole reader composed from its real parts (session::makeReaderServices: the look-up view
// model and the index coordinator) on a manual executor over a temporary storage folder:
// start-up, a look-up through the facade answered by Debian's dictd WordNet and GCIDE, an added
// DSL dictionary built and switched to its body index with automatic building on, and a bounded
// deactivation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "base/pooled_file.h"
#include "lookup/lookup_view_model.h"
#include "reader/reader_settings.h"
#include "settings/user_settings.h"
#include "session/reader_composition.h"
#include "session/reader_facade.h"
#include "session_fixtures.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::session {
namespace {

using testing::SessionHarness;

const std::filesystem::path kWordNet = "/usr/share/dictd/wn.index";
const std::filesystem::path kGcide = "/usr/share/dictd/gcide.index";

TEST(HeadlessReader, RealViewModelAnswersFromDebianDictionariesAndAdoptsAnAddedBodyIndex) {
  for (const auto& f : {kWordNet, kGcide}) {
    if (!std::filesystem::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
  }
  SessionHarness h;
  const auto dsl = h.base.path() / "harbour.dsl";
  std::filesystem::copy_file(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "dsl/sample.dsl", dsl);
  settings::UserSettings::autoBuildOnAdd.write(h.host.defaults, false);

  DictionaryReader reader(h.host, makeReaderServices(h.ui, h.pool));
  auto activities = reader.activityEvents();
  reader.activate();
  ASSERT_TRUE(h.pump([&] { return reader.lifecycle().isActive(); }));
  std::vector<reader::ReaderActivity> heard;
  ASSERT_TRUE(h.pump([&] {
    while (auto a = activities.tryReceive()) heard.push_back(*a);
    return std::find(heard.begin(), heard.end(), reader::ReaderActivity(reader::activity::StartupReady{})) !=
           heard.end();
  })) << "startupReady is emitted";
  const auto session = reader.lifecycle().currentSession();
  const auto vm = lookupViewModelOf(session);
  ASSERT_NE(vm, nullptr) << "the composed session runs the real look-up view model";

  vm->addFiles({kWordNet, kGcide});
  ASSERT_TRUE(h.pump([&] { return vm->published().scanResult.get() == std::optional<std::string>("Added 2 dictionaries."); }));
  const auto& manager = session->manager();
  ASSERT_EQ(manager->dictionaries().size(), 2u);
  EXPECT_FALSE(session->indexing()->isIndexing(manager->dictionaries()[0].id())) << "automatic building is off";

  // A look-up from outside the window: the road gives WordNet's base form and GCIDE's plural.
  reader.lookUp("houses", ReaderSearchMode::headword);
  ASSERT_TRUE(h.pump([&] {
    const auto state = vm->published().searchState.get();
    const auto* shown = std::get_if<lookup::SearchShown>(&state);
    return shown && shown->query == "houses" && !shown->results.empty() &&
           !std::holds_alternative<lookup::LookupRequestMachine::Running>(vm->lookupRequestState());
  }));
  {
    const auto state = vm->published().searchState.get();
    const auto& results = std::get<lookup::SearchShown>(state).results;
    std::set<dict::Uuid> sources;
    for (const auto& e : results) {
      ASSERT_TRUE(e.sourceID);
      sources.insert(*e.sourceID);
      ASSERT_FALSE(e.headwords.empty());
      const std::string head = text::fold(e.headwords.front());
      EXPECT_TRUE(head == "house" || head == "houses") << head;
      EXPECT_NE(text::fold(e.markup.plainText()).find("house"), std::string::npos);
    }
    EXPECT_TRUE(sources.contains(manager->dictionaries()[1].id())) << "GCIDE has the plural itself";
  }

  // With automatic building on, an added DSL file gets its builds and its body index is adopted.
  settings::UserSettings::autoBuildOnAdd.write(h.host.defaults, true);
  vm->addFiles({dsl});
  ASSERT_TRUE(h.pump([&] { return vm->published().scanResult.get() == std::optional<std::string>("Added 1 dictionary."); }));
  ASSERT_EQ(manager->dictionaries().size(), 3u);
  const dict::Uuid dslID = manager->dictionaries()[2].id();
  ASSERT_TRUE(h.pump([&] {
    const auto* d = manager->find(dslID);
    return d && d->indexingEnabled && d->isIndexBacked();
  })) << "built, adopted and reloaded from its body index";
  EXPECT_FALSE(manager->find(manager->dictionaries()[0].id())->indexingEnabled);

  std::optional<bool> stopped;
  const auto before = h.ui.now();
  reader.deactivateAndWait([&](bool finished) { stopped = finished; });
  ASSERT_TRUE(h.pump([&] { return stopped.has_value(); }));
  EXPECT_EQ(stopped, true) << "stopped within the limit";
  EXPECT_LT(h.ui.now() - before, CoordinatorOptions{}.deactivateWaitLimit);
  EXPECT_EQ(reader.lifecycle().phase().kind, ReaderPhase::Kind::inactive);
}

// Debian's dictd "devil" copied into the library, then replaced under the running reader by an
// identical copy as a package upgrade does it (a new file renamed over the old one), after the
// descriptor pool has let its descriptor go: the next look-up (an article far into the file, in a
// dictzip chunk not read before) meets the replaced file, the library loads the dictionary again, and the article on screen is the dictionary's again by itself (it
// used to say "out-of-range article" until a restart).
TEST(HeadlessReader, ADictionaryFileReplacedUnderTheReaderAnswersAgain) {
  const std::filesystem::path installed = "/usr/share/dictd/devil";
  for (const char* extension : {".index", ".dict.dz"}) {
    if (!std::filesystem::exists(installed.string() + extension)) TARNWICK_SKIP_OUTSIDE_CI("dict-devil is not installed");
  }
  SessionHarness h;
  const auto folder = h.base.path() / "dictionaries";
  std::filesystem::create_directories(folder);
  for (const char* extension : {".index", ".dict.dz"}) {
    std::filesystem::copy_file(installed.string() + extension, (folder / "devil").string() + extension);
  }
  settings::UserSettings::autoBuildOnAdd.write(h.host.defaults, false);
  DictionaryReader reader(h.host, makeReaderServices(h.ui, h.pool));
  reader.activate();
  ASSERT_TRUE(h.pump([&] { return reader.lifecycle().isActive() && lookupViewModelOf(reader.lifecycle().currentSession()); }));
  const auto vm = lookupViewModelOf(reader.lifecycle().currentSession());
  vm->addFiles({folder / "devil.index"});
  ASSERT_TRUE(h.pump([&] { return vm->published().scanResult.get() == std::optional<std::string>("Added 1 dictionary."); }));

  // Whether the look-up of `word` comes to show one article holding `expected`.
  const auto answers = [&](const std::string& word, const std::string& expected) {
    reader.lookUp(word, ReaderSearchMode::headword);
    std::string article;
    const bool shown = h.pump([&] {
      const auto state = vm->published().searchState.get();
      const auto* on = std::get_if<lookup::SearchShown>(&state);
      if (!on || on->query != word || on->results.size() != 1 ||
          std::holds_alternative<lookup::LookupRequestMachine::Running>(vm->lookupRequestState())) {
        return false;
      }
      article = on->results[0].markup.plainText();
      return article.find(expected) != std::string::npos;
    });
    EXPECT_TRUE(shown) << word << ": \"" << article << "\"";
    return shown;
  };
  ASSERT_TRUE(answers("abasement", "ABASEMENT, n."));

  const auto data = folder / "devil.dict.dz";
  std::filesystem::copy_file(data, folder / "devil.dict.dz.new");
  std::filesystem::rename(folder / "devil.dict.dz.new", data);
  {
    // More dictionaries than the pool holds would do the same: it lets the old descriptor go.
    const std::size_t capacity = base::DescriptorPool::capacity();
    std::ofstream(h.base.path() / "scratch") << "x";
    base::DescriptorPool::setCapacity(1);
    const base::PooledFile other(h.base.path() / "scratch");
    std::uint8_t byte = 0;
    EXPECT_TRUE(other.readAt(0, std::span(&byte, 1)));
    base::DescriptorPool::setCapacity(capacity);
  }
  answers("zeal", "ZEAL, n.");
  answers("wine", "WINE, n.");

  std::optional<bool> stopped;
  reader.deactivateAndWait([&](bool finished) { stopped = finished; });
  ASSERT_TRUE(h.pump([&] { return stopped.has_value(); }));
}

}  // namespace
}  // namespace tarnwick::session
