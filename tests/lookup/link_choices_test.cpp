/*
 * Checks the menus built for a clicked or hovered link from the entries found for its word. An
 * option points back into the menu's result list by index, so the tests compare index lists. A
 * menu over dictionaries folds entries of one source into a single option and puts the link's
 * origin first; a menu over meanings keeps an option for each entry and adds previews. Further
 * tests cover how an option is resolved against its menu, and how banners and group selections
 * compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/link_choices.h"
#include "lookup_fixtures.h"

namespace tarnwick::lookup {
namespace {

using testing::entry;

// The flags describe the menu as a whole: previews is expected of every option alike, and
// keepsOrigin covers the origin's id and title together.
struct Expected {
  std::vector<int> indexes;  // option indexes in menu order
  bool previews;
  bool dictionariesKind;
  bool keepsOrigin;
};

// Comparing the whole index list checks the choice, the number and the order of the options in one
// step.
void expectMenu(const LinkDisambiguation& menu, const Expected& want, const std::string& name) {
  std::vector<int> indexes;
  for (const LinkOption& o : menu.options) {
    indexes.push_back(o.index);
    EXPECT_EQ(o.preview.has_value(), want.previews) << name;
  }
  EXPECT_EQ(indexes, want.indexes) << name;
  EXPECT_EQ(std::holds_alternative<LinkDisambiguation::Dictionaries>(menu.kind), want.dictionariesKind) << name;
  EXPECT_EQ(menu.originID.has_value(), want.keepsOrigin) << name;
  EXPECT_EQ(menu.originTitle.has_value(), want.keepsOrigin) << name;
}

TEST(LinkChoices, ClickMenus) {
  const dict::Uuid a = dict::Uuid::random();
  const dict::Uuid b = dict::Uuid::random();
  const dict::Uuid c = dict::Uuid::random();
  // Positions 0 and 1 share dictionary A, so folding by source leaves index 0 for A and index 2
  // for B.
  const Entries mixed(EntryList{entry("bark", "A", a), entry("bark", "A", a), entry("bark", "B", b)});
  const Entries fromA(EntryList{entry("bark", "A", a), entry("bark", "A", a), entry("bark", "A", a)});
  // The two entries titled A carry no source id to fold them by, so both stay; with B as the
  // origin the order becomes 2, 0, 1.
  const Entries unsourced(EntryList{entry("bark", "A"), entry("bark", "A"), entry("bark", "B", b)});

  struct Case {
    std::string name;
    Entries results;
    bool forceMenu;
    std::optional<dict::Uuid> origin;
    Expected want;
  };
  // Origin A gives 0, 2 and origin B gives 2, 0. Dictionary c has no entry in the results, so the
  // order stays as found and the menu drops the origin's title as well as its id, although a title
  // was passed in. Without forceMenu, three entries from one dictionary become a menu of meanings.
  const std::vector<Case> cases{
      {"option click from A", mixed, true, a, {{0, 2}, false, true, true}},
      {"option click from a dictionary without results", mixed, true, c, {{0, 2}, false, true, false}},
      {"option click from B puts B first", mixed, true, b, {{2, 0}, false, true, true}},
      {"click in A's article", fromA, false, a, {{0, 1, 2}, true, false, true}},
      {"entries without a source all stay", unsourced, true, b, {{2, 0, 1}, false, true, true}},
  };
  // Inside the loop c is the test case and hides the dictionary id of the same name.
  for (const Case& c : cases) {
    const LinkDisambiguation menu = makeClickMenu("bark", c.results, c.forceMenu, "Origin", c.origin);
    expectMenu(menu, c.want, c.name);
    EXPECT_EQ(menu.results, c.results) << c.name;
    EXPECT_EQ(menu.word, "bark");
  }

  const LinkDisambiguation meanings = makeClickMenu("bark", fromA, false, "Origin", a);
  ASSERT_TRUE(std::holds_alternative<LinkDisambiguation::Meanings>(meanings.kind));
  EXPECT_EQ(std::get<LinkDisambiguation::Meanings>(meanings.kind).dictionaryTitle, "Origin");
  // With no origin title to use, the title of the entries themselves, "A", takes its place.
  const LinkDisambiguation untitled = makeClickMenu("bark", fromA, false, std::nullopt, std::nullopt);
  EXPECT_EQ(std::get<LinkDisambiguation::Meanings>(untitled.kind).dictionaryTitle, "A");

  // Lists built from the same results are different lists with different options.
  const LinkDisambiguation again = makeClickMenu("bark", fromA, false, "Origin", a);
  EXPECT_NE(again, meanings);
  for (std::size_t i = 0; i < again.options.size(); ++i) EXPECT_NE(again.options[i].id, meanings.options[i].id);
}

TEST(LinkChoices, HoverChoicesOfferOneOptionPerDictionary) {
  const dict::Uuid a = dict::Uuid::random();
  const dict::Uuid b = dict::Uuid::random();
  // On hover the entry from X, which has no source id, gets no option, unlike in a click menu. B's
  // first entry, index 2, stands for both of B's and leads as the origin.
  const Entries results(EntryList{entry("bark", "A", a), entry("bark", "X"), entry("bark", "B", b),
                                  entry("bark", "B", b)});
  const LinkDisambiguation hover = makeHoverChoices("bark", results, "B", b);
  expectMenu(hover, {{2, 0}, false, true, true}, "hover");
  EXPECT_EQ(hover.originTitle, "B");

  // Neither entry has a source id, so no option can be offered, yet both entries stay in the
  // results.
  const Entries none(EntryList{entry("bark", "A"), entry("bark", "B")});
  const LinkDisambiguation empty = makeHoverChoices("bark", none, std::nullopt, std::nullopt);
  EXPECT_TRUE(empty.options.empty());
  EXPECT_EQ(empty.results.size(), 2u);
}

TEST(LinkChoices, OptionsSelectInsideTheirResultsOnly) {
  const dict::Uuid a = dict::Uuid::random();
  LinkDisambiguation menu = makeClickMenu("bark", Entries(EntryList{entry("bark", "A", a), entry("bark", "A", a)}),
                                          false, "A", a);
  EXPECT_EQ(menu.options[0].headword, "bark");
  EXPECT_EQ(menu.selectedIndex(menu.options[1]), 1u);
  // The copy keeps the id of a real option; only its index, 5, lies beyond the 2 results, so it is
  // the range that makes selectedIndex give nothing.
  LinkOption outside = menu.options[1];
  outside.index = 5;
  EXPECT_EQ(menu.selectedIndex(outside), std::nullopt);
  EXPECT_EQ(menu.option(dict::Uuid::random()), nullptr);
  // The pointer leads into the menu's own options, so it holds only as long as that vector is left
  // unchanged.
  EXPECT_EQ(menu.option(menu.options[0].id), &menu.options[0]);
  EXPECT_EQ(joinedHeadwords({"colour", "color"}), "colour \u00B7 color");
}

TEST(LinkChoices, BannersAndGroupSelections) {
  const dict::Uuid a = dict::Uuid::random();
  const ArticleLinkFallback local = ArticleLinkFallback::localMissing("bark", a, "A");
  EXPECT_EQ(local.stage, ArticleLinkFallback::Stage::localMissing);
  EXPECT_EQ(local.originTitle, "A");
  const ArticleLinkFallback others = ArticleLinkFallback::othersMissing("bark", a);
  EXPECT_EQ(others.stage, ArticleLinkFallback::Stage::othersMissing);
  EXPECT_EQ(others.originTitle, std::nullopt);
  EXPECT_EQ(others.originID, a);
  // Two banners with the same word and origin are still unequal, so equal content cannot be used
  // to recognise one.
  EXPECT_NE(ArticleLinkFallback::othersMissing("bark", a), others);

  EXPECT_EQ(GroupSelection::of(a), GroupSelection::of(a));
  EXPECT_NE(GroupSelection::all(), GroupSelection::of(a));
  EXPECT_NE(GroupSelection::of(a), GroupSelection::of(dict::Uuid::random()));
  EXPECT_EQ(std::hash<GroupSelection>{}(GroupSelection::all()), 0u);
}

}  // namespace
}  // namespace tarnwick::lookup
