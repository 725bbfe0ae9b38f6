#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lookup/no_result_message.h"

namespace tarnwick::lookup {
namespace {

TEST(NoResultMessage, NamesTheWordAndWhatElseToTry) {
  using reader::SearchMode;
  struct Case {
    SearchMode mode;
    bool fullText;
    bool nearWords;
    NoResultMessage want;
    SearchReach reach = SearchReach::all;
    std::optional<std::string> buildFailure;  // why the full-text builds of the dictionaries left out failed
  };
  const std::string reason = "cannot create the index folder: Not a directory";
  const NoResultMessage notSearched{"No article was searched for \u201c%@\u201d.",
                                    "The full-text index is not ready yet. Search again later, or try a headword "
                                    "search.",
                                    false};
  const NoResultMessage notEverything{"Not every dictionary was searched for \u201c%@\u201d.",
                                      "No article of the dictionaries searched contains it; the full-text index of "
                                      "the others is not ready yet. Search again later.",
                                      false};
  // Their builds failed: said so and why, never "Search again later".
  const NoResultMessage notBuilt{"No article was searched for \u201c%@\u201d.",
                                 "The full-text index could not be built. Try a headword search.", false, reason};
  const NoResultMessage othersNotBuilt{"Not every dictionary was searched for \u201c%@\u201d.",
                                       "No article of the dictionaries searched contains it; the full-text index of "
                                       "the others could not be built.",
                                       false, reason};
  const std::string_view entry = "No entry for \u201c%@\u201d.";
  const std::vector<Case> cases{
      {SearchMode::headword, true, false,
       {entry, "Try full-text search, or turn on \u201c%@\u201d in %@.", true}},
      {SearchMode::headword, true, true, {entry, "Try full-text search, or check the spelling.", false}},
      {SearchMode::headword, false, false, {entry, "Turn on \u201c%@\u201d in %@ to see close headwords.", true}},
      {SearchMode::headword, false, true, {entry, "Check the spelling, or try a related word.", false}},
      {SearchMode::fullText, true, false, {"No article contains \u201c%@\u201d.", "Try a headword search.", false}},
      {SearchMode::fullText, true, true, {"No article contains \u201c%@\u201d.", "Try a headword search.", false}},
      // No index could be searched: the word was not searched for, whatever else holds.
      {SearchMode::fullText, true, true, notSearched, SearchReach::none},
      {SearchMode::fullText, false, false, notSearched, SearchReach::none},
      // Some left out: the headline says not everything was searched, never "No article contains".
      {SearchMode::fullText, true, true, notEverything, SearchReach::some},
      {SearchMode::fullText, true, false, notEverything, SearchReach::some},
      {SearchMode::fullText, false, false, notBuilt, SearchReach::none, reason},
      {SearchMode::fullText, true, true, othersNotBuilt, SearchReach::some, reason},
      {SearchMode::fullText, true, true, {"No article contains \u201c%@\u201d.", "Try a headword search.", false},
       SearchReach::all, reason},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noResultMessage(c.mode, c.fullText, c.nearWords, c.reach, c.buildFailure), c.want)
        << "full text " << c.fullText << ", near words " << c.nearWords << ", reach " << static_cast<int>(c.reach)
        << ", builds failed " << c.buildFailure.value_or("no");
  }
  EXPECT_EQ(kBuildFailedLine, "Build failed: %@") << "the index card's words";
}

// The note under the results: a dictionary whose full-text build failed is not "not ready".
TEST(NoResultMessage, TheUnsearchedNoteSaysWhetherTheBuildFailed) {
  EXPECT_EQ(unsearchedNote(false), "Not searched (index not ready): %@");
  EXPECT_EQ(unsearchedNote(true), "Not searched (index could not be built): %@");
}

// The reach of a search's results: all, some left out (named in unsearched), or none.
TEST(NoResultMessage, TheReachOfResults) {
  const dict::Uuid left = dict::Uuid::random();
  EXPECT_EQ(reachOf(Entries(EntryList{}, std::nullopt)), SearchReach::all);
  EXPECT_EQ(reachOf(Entries(EntryList{}, std::nullopt, {left})), SearchReach::some);
  EXPECT_EQ(reachOf(Entries(EntryList{}, std::nullopt, {left}, true)), SearchReach::none);
}

}  // namespace
}  // namespace tarnwick::lookup
