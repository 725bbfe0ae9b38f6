// The look-up view model over Debian's dictd WordNet, GCIDE and FreeDict English–German, loaded
// through the format table into a temporary storage folder. Without index files the near words
// come from the trigram matcher over prefix candidates (the fuzzy and full-text stores are not
// in the library yet, so the coordinator has no index to ask).
#include <gtest/gtest.h>

#include "text/fold.h"
#include "view_model_harness.h"
#include "installed.h"

namespace tarnwick::lookup {
namespace {

using testing::drive;
using testing::Session;

const std::vector<std::filesystem::path> kDebianFiles{"/usr/share/dictd/wn.index", "/usr/share/dictd/gcide.index",
                                                      "/usr/share/dictd/freedict-eng-deu.index"};

class ViewModelRealData : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : kDebianFiles) {
      if (!std::filesystem::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
    }
    s = std::make_unique<Session>(ui, pool, folder.path(),
                                  std::map<std::string, std::shared_ptr<const dict::DictionarySource>>{});
    s->manager->setLoader(manager::defaultLoad);
    ASSERT_TRUE(s->launchAndWait());
    ASSERT_EQ(s->vm->startupState().kind, LookupViewModel::StartupState::Kind::ready);
    s->vm->addFiles(kDebianFiles);
    ASSERT_TRUE(drive(ui, [&] {
      const auto text = s->vm->published().scanResult.get();
      return text && text->starts_with("Added");
    }));
    ASSERT_EQ(s->vm->published().scanResult.get(), "Added 3 dictionaries.");
  }
  void TearDown() override { s.reset(); }

  std::vector<std::string> foldedHeadwords() const {
    std::vector<std::string> out;
    for (const auto& e : s->shown().results) {
      for (const auto& h : e.headwords) out.push_back(text::fold(h));
    }
    return out;
  }

  runtime::ManualExecutor ui;
  runtime::TaskPool pool{3};
  testing::TempFolder folder;
  std::unique_ptr<Session> s;
};

TEST_F(ViewModelRealData, HeadwordRoadFindsBaseFormsAndNearWords) {
  struct Case {
    std::string query;
    std::string expected;  // folded headword every shown entry carries
    std::size_t minimumDictionaries;
    bool every;  // every entry is the expected word (else: the expected word is among them)
  };
  const std::vector<Case> cases{
      {"house", "house", 3, true},              // exact, in all three
      {"houses", "houses", 2, true},            // GCIDE and FreeDict have the plural itself
      {"definately", "definitely", 2, false},  // near words over prefix candidates
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s->search(c.query)) << c.query;
    ASSERT_FALSE(s->shown().results.empty()) << c.query;
    std::set<dict::Uuid> dictionaries;
    for (const auto& e : s->shown().results) {
      ASSERT_TRUE(e.sourceID) << c.query;
      dictionaries.insert(*e.sourceID);
    }
    EXPECT_GE(dictionaries.size(), c.minimumDictionaries) << c.query;
    const auto headwords = foldedHeadwords();
    if (c.every) {
      for (const auto& h : headwords) EXPECT_EQ(h, c.expected) << c.query;
    } else {
      EXPECT_NE(std::find(headwords.begin(), headwords.end(), c.expected), headwords.end()) << c.query;
      EXPECT_EQ(std::find(headwords.begin(), headwords.end(), c.query), headwords.end()) << c.query;
    }
    EXPECT_EQ(s->shown().note, SearchNote{note::Sources{3}}) << c.query;
  }
  EXPECT_EQ(s->historyQueries(), (std::vector<std::string>{"house", "houses", "definately"}));

  // WordNet alone has no "houses": its base form answers.
  const auto* wn = s->dictionaryTitled(s->manager->dictionaries()[0].title());
  const dict::Uuid group = s->manager->createGroup("WordNet");
  s->manager->setGroupMembers(group, {wn->id()});
  ui.runUntilIdle();
  s->vm->setActiveGroup(GroupSelection::of(group));
  ASSERT_TRUE(s->search("houses"));
  ASSERT_FALSE(s->shown().results.empty());
  for (const auto& e : s->shown().results) {
    EXPECT_EQ(e.sourceID, wn->id());
    EXPECT_EQ(text::fold(e.headwords.front()), "house");
  }
}

TEST_F(ViewModelRealData, CrossReferenceStaysInTheArticlesDictionaryUnlessAsked) {
  ASSERT_TRUE(s->search("house"));
  const auto* wn = s->dictionaryTitled(s->shown().results[0].sourceTitle);
  ASSERT_NE(wn, nullptr);
  s->vm->tapCrossReference("building", false);
  ASSERT_TRUE(s->settle());
  ASSERT_FALSE(s->shown().results.empty());
  EXPECT_EQ(s->shown().query, "building");
  for (const auto& e : s->shown().results) EXPECT_EQ(e.sourceID, wn->id()) << "only the article's dictionary";

  s->vm->tapCrossReference("building", true);
  ASSERT_TRUE(s->settle());
  const auto menu = s->vm->published().linkDisambiguation.get();
  ASSERT_TRUE(menu);
  EXPECT_GE(menu->options.size(), 2u) << "one choice per dictionary";
  EXPECT_EQ(menu->options[0].sourceID, wn->id()) << "the article's dictionary first";
}

// GCIDE has five entries "Hide" (to flog, to conceal, to lie concealed, a measure of land, a
// skin). Collapsed into one result row, that row's article holds all five, "to conceal" among
// them.
TEST_F(ViewModelRealData, GcideHideIsOneRowWhoseArticleHoldsEveryEntry) {
  ASSERT_TRUE(s->search("Hide"));
  std::optional<ResultGroup> gcideGroup;
  for (const auto& group : s->vm->shownResultGroups()) {
    if (group.title.find("Collaborative") != std::string::npos) gcideGroup = group;
  }
  ASSERT_TRUE(gcideGroup) << "GCIDE answers \"Hide\"";
  ASSERT_EQ(gcideGroup->rows.size(), 1u) << "one row per headword";
  s->vm->setSelectedEntryID(LookupViewModel::deterministicID("Hide", gcideGroup->rows[0].index));
  ui.runUntilIdle();
  const auto article = s->vm->published().selectedArticle.get();
  ASSERT_EQ(article.size(), 5u);
  std::string text;
  for (const auto& entry : article) {
    EXPECT_EQ(entry->headwords, std::vector<std::string>{"Hide"});
    EXPECT_EQ(entry->sourceID, gcideGroup->sourceID);
    text += entry->markup.plainText();
  }
  EXPECT_NE(text.find("To flog"), std::string::npos);
  EXPECT_NE(text.find("To conceal"), std::string::npos);
  EXPECT_NE(text.find("The skin of an animal"), std::string::npos);
}

// FreeDict's dictd files state their languages in their names: each direction becomes a language
// group of its own, and dictionaries without a pair (WordNet) join none.
TEST(ViewModelRealDataGroups, FreeDictPairsBecomeLanguageGroups) {
  const std::vector<std::filesystem::path> files{"/usr/share/dictd/wn.index", "/usr/share/dictd/freedict-eng-deu.index",
                                                 "/usr/share/dictd/freedict-deu-eng.index"};
  for (const auto& f : files) {
    if (!std::filesystem::exists(f)) TARNWICK_SKIP_OUTSIDE_CI(f << " is not installed");
  }
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{3};
  testing::TempFolder folder;
  Session s(ui, pool, folder.path(), {});
  s.manager->setLoader(manager::defaultLoad);
  ASSERT_TRUE(s.launchAndWait());
  s.vm->addFiles(files);
  ASSERT_TRUE(drive(ui, [&] {
    const auto text = s.vm->published().scanResult.get();
    return text && text->starts_with("Added");
  }));
  ASSERT_EQ(s.manager->dictionaries().size(), 3u);
  auto idOf = [&](const std::string& file) {
    for (const auto& d : s.manager->dictionaries()) {
      if (d.sourceURL() && d.sourceURL()->filename() == file) return d.id();
    }
    ADD_FAILURE() << file << " is not loaded";
    return dict::Uuid{};
  };

  EXPECT_EQ(s.vm->suggestLanguageGroups(), 2);
  ui.runUntilIdle();
  const auto groups = s.vm->published().groups.get();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "deu \u2192 eng");  // German → English, by name
  EXPECT_EQ(groups[0].memberIDs, std::vector<dict::Uuid>{idOf("freedict-deu-eng.index")});
  EXPECT_EQ(groups[1].name, "eng \u2192 deu");
  EXPECT_EQ(groups[1].memberIDs, std::vector<dict::Uuid>{idOf("freedict-eng-deu.index")});

  // The German group scopes a look-up to the German–English dictionary alone.
  s.vm->setActiveGroup(GroupSelection::of(groups[0].id));
  ASSERT_TRUE(s.search("Haus"));
  ASSERT_FALSE(s.shown().results.empty());
  for (const auto& e : s.shown().results) EXPECT_EQ(e.sourceID, idOf("freedict-deu-eng.index"));
  EXPECT_EQ(s.vm->suggestLanguageGroups(), 0);
}

}  // namespace
}  // namespace tarnwick::lookup
