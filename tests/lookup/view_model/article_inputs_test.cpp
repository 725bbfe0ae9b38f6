// What the article views read from the view model: the selected entry shared with the result
// list, the entry's dictionary's companions and dark colour overrides by identifier, and the
// diagnostic road of a sound that could not be played.
#include "view_model_harness.h"

#include <fstream>

#include "reader/article_color_store.h"

namespace tarnwick::lookup {
namespace {

using testing::Session;

class ArticleInputsTest : public ::testing::Test {
 protected:
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{2};
  testing::TempFolder folder;

  // A launched session over A (with a style sheet) and B (the same title, none), both added.
  std::unique_ptr<Session> started() {
    const auto a = std::make_shared<testing::TableSource>("Same", std::map<std::string, int>{{"cat", 3}});
    const auto b = std::make_shared<testing::TableSource>("Same", std::map<std::string, int>{{"cat", 1}});
    auto s = std::make_unique<Session>(ui, pool, folder.path(),
                                       std::map<std::string, std::shared_ptr<const dict::DictionarySource>>{});
    s->manager->setLoader([a, b](const library::LoadSpec& request, const library::IndexStorage&,
                                 const dict::OpenContext&) -> library::LoadResult {
      if (request.url.filename() == "a.dsl") {
        library::DictionaryCompanions companions;
        companions.css = "b { color: red }";
        return {a, companions};
      }
      return {b, {}};
    });
    EXPECT_TRUE(s->launchAndWait());
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.dsl", "b.dsl"}) {
      const auto path = folder.path() / "files" / name;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "content of " << name;  // different files, different index keys
      files.push_back(path);
    }
    s->vm->addFiles(files);
    EXPECT_TRUE(testing::drive(ui, [&] { return s->manager->dictionaries().size() == 2; }));
    return s;
  }
};

TEST_F(ArticleInputsTest, SelectedEntryIsSharedWithTheResultList) {
  auto s = started();
  ASSERT_TRUE(s->search("cat"));
  ASSERT_EQ(s->shown().results.size(), 4u);
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("cat", 2));
  ui.runUntilIdle();
  // Read, published and handed on, the entry is the result list's own, never a copy.
  const auto entry = s->vm->selectedEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(&*entry, &s->shown().results[2]);
  const auto published = s->vm->published().selectedEntryValue.get();
  ASSERT_TRUE(published);
  EXPECT_EQ(&*published, &s->shown().results[2]);
}

// With duplicates collapsed (the default), A's three "cat" entries are one result row, and the
// article of that row holds all three (shared with the result list), so none is out of reach.
TEST_F(ArticleInputsTest, CollapsedRowsArticleHoldsEveryEntryOfTheRow) {
  auto s = started();
  ASSERT_TRUE(s->search("cat"));
  ASSERT_EQ(s->shown().results.size(), 4u);
  const auto groups = s->vm->shownResultGroups();
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].rows.size(), 1u) << "one row per headword";
  const auto bodies = [&] {
    std::vector<std::string> out;
    for (const auto& entry : s->vm->published().selectedArticle.get()) out.push_back(entry->markup.plainText());
    return out;
  };
  EXPECT_EQ(bodies(), (std::vector<std::string>{"cat #1 in Same", "cat #2 in Same", "cat #3 in Same"}));
  EXPECT_EQ(s->vm->published().selectedArticle.get()[1].get(), &s->shown().results[1]) << "not a copy";
  EXPECT_EQ(*s->vm->published().selectedArticle.get().front(), *s->vm->published().selectedEntryValue.get());

  // B's row stands for its one entry; a duplicate reached by index shows itself first.
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("cat", groups[1].rows[0].index));
  ui.runUntilIdle();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"cat #1 in Same"}));
  EXPECT_EQ(s->vm->published().selectedArticle.get()[0].get(), &s->shown().results[3]);
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("cat", 1));
  ui.runUntilIdle();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"cat #2 in Same", "cat #1 in Same", "cat #3 in Same"}));

  // Collapsing off: every entry is a row of its own and its article holds it alone.
  settings::UserSettings::collapseDuplicateEntries.write(s->defaults, false);
  ASSERT_TRUE(s->search("cat"));
  EXPECT_EQ(s->vm->shownResultGroups()[0].rows.size(), 3u);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"cat #1 in Same"}));
}

TEST_F(ArticleInputsTest, CompanionsAndOverridesFollowTheIdentifierNotTheTitle) {
  auto s = started();
  const auto& dictionaries = s->manager->dictionaries();
  const dict::Uuid a = dictionaries[0].title() == "Same" && dictionaries[0].companions() ? dictionaries[0].id()
                                                                                         : dictionaries[1].id();
  const dict::Uuid b = a == dictionaries[0].id() ? dictionaries[1].id() : dictionaries[0].id();
  ASSERT_TRUE(s->vm->companions(a));
  EXPECT_EQ(s->vm->companions(a)->css, "b { color: red }");
  EXPECT_FALSE(s->vm->companions(b) && s->vm->companions(b)->css);
  EXPECT_FALSE(s->vm->companions(dict::Uuid::random()));

  reader::ArticleColorStore store(s->defaults);
  store.save({{s->manager->indexing()->indexKey(b), {{".k", "123456"}}}});
  const auto entryOf = [](std::optional<dict::Uuid> id) {
    return dict::DictionaryEntry({"cat"}, dict::EntryMarkup::rawText("x"), dict::DictionaryFormat::dsl, "Same", id);
  };
  EXPECT_EQ(s->vm->darkColorOverrideCSS(entryOf(b)), ".k { color: #123456 !important; }");
  EXPECT_EQ(s->vm->darkColorOverrideCSS(entryOf(a)), "");
  EXPECT_EQ(s->vm->darkColorOverrideCSS(entryOf(std::nullopt)), "");
}

TEST_F(ArticleInputsTest, AudioFailureReachesTheDiagnostics) {
  auto s = started();
  std::vector<reader::ReaderDiagnosticEvent> events;
  s->vm->setOnDiagnostic([&](const reader::ReaderDiagnosticEvent& e) { events.push_back(e); });
  s->vm->reportAudioFailure(reader::AudioFailure::outputUnavailable);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], reader::ReaderDiagnosticEvent(reader::diagnostic::AudioFailed{reader::AudioFailure::outputUnavailable}));
}

}  // namespace
}  // namespace tarnwick::lookup
