// The result list's sections: by dictionary identifier (two dictionaries with one title stay
// apart), by title only for entries without one, first-occurrence order and duplicate rows.
#include <gtest/gtest.h>

#include "lookup/result_groups.h"

namespace tarnwick::lookup {
namespace {

dict::DictionaryEntry entry(std::vector<std::string> heads, std::string title, std::optional<dict::Uuid> id) {
  return dict::DictionaryEntry(std::move(heads), dict::EntryMarkup::rawText("x"), dict::DictionaryFormat::dsl,
                               std::move(title), std::move(id));
}

std::vector<std::string> shape(const std::vector<ResultGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string line = g.title + ":";
    for (const auto& r : g.rows) line += " " + std::to_string(r.index) + "=" + r.label;
    out.push_back(line);
  }
  return out;
}

TEST(ResultGroupsTest, GroupsByDictionaryIdentifierInFirstOccurrenceOrder) {
  const dict::Uuid a = dict::Uuid::random();
  const dict::Uuid b = dict::Uuid::random();
  const Entries results(EntryList{entry({"cat"}, "Same", a), entry({"cat"}, "Same", b), entry({"colour", "color"}, "Same", a),
                                  entry({"cat"}, "Other", std::nullopt), entry({"cat"}, "Other", std::nullopt)});
  const auto collapsed = groupResults(results, true);
  EXPECT_EQ(shape(collapsed), (std::vector<std::string>{"Same: 0=cat 2=colour \u00b7 color", "Same: 1=cat", "Other: 3=cat"}))
      << "two dictionaries titled Same keep their own groups and rows";
  EXPECT_EQ(collapsed[0].sourceID, a);
  EXPECT_NE(collapsed[0].key, collapsed[1].key);
  EXPECT_EQ(shape(groupResults(results, false)).back(), "Other: 3=cat 4=cat");
}

TEST(ResultGroupsTest, DuplicateRowsCompareWholeHeadwordListsExactly) {
  const dict::Uuid a = dict::Uuid::random();
  const Entries results(EntryList{entry({"run"}, "A", a), entry({"run"}, "A", a), entry({"Run"}, "A", a),
                                  entry({"a", "b"}, "A", a), entry({"ab"}, "A", a)});
  EXPECT_EQ(shape(groupResults(results, true)),
            (std::vector<std::string>{"A: 0=run 2=Run 3=a \u00b7 b 4=ab"}));
  EXPECT_TRUE(groupResults(Entries(), true).empty());
}

// A row's article: the entry asked for first, then the others of its dictionary with exactly the
// same headword list, in result order; collapsing off, the entry alone.
TEST(ResultGroupsTest, CollapsedEntriesAreTheRowsDuplicatesInItsDictionary) {
  const dict::Uuid a = dict::Uuid::random();
  const dict::Uuid b = dict::Uuid::random();
  const Entries results(EntryList{entry({"hide"}, "A", a), entry({"hide"}, "A", b), entry({"Hide"}, "A", a),
                                  entry({"hide"}, "A", a), entry({"hide", "x"}, "A", a), entry({"hide"}, "A", a),
                                  entry({"hide"}, "T", std::nullopt), entry({"hide"}, "T", std::nullopt)});
  struct Case {
    int index;
    bool collapse;
    std::vector<int> expected;
  };
  const std::vector<Case> cases{
      {0, true, {0, 3, 5}},   // the row's own entry, then its duplicates of dictionary a
      {3, true, {3, 0, 5}},   // a duplicate reached by a link: itself first, then the others
      {1, true, {1}},         // dictionary b (the same title) has no duplicate
      {2, true, {2}},         // "Hide" is another headword list
      {6, true, {6, 7}},      // entries without an identifier: by title
      {0, false, {0}},
      {8, true, {}},
      {-1, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collapsedEntryIndices(results, c.index, c.collapse), c.expected) << c.index << " " << c.collapse;
  }
}

}  // namespace
}  // namespace tarnwick::lookup
