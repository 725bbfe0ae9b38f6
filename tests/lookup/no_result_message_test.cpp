#include <gtest/gtest.h>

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
    bool searchedNothing = false;
  };
  const NoResultMessage notSearched{"No article was searched for \u201c%@\u201d.",
                                    "The full-text index is not ready yet. Search again later, or try a headword "
                                    "search.",
                                    false};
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
      {SearchMode::fullText, true, true, notSearched, true},
      {SearchMode::fullText, false, false, notSearched, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noResultMessage(c.mode, c.fullText, c.nearWords, c.searchedNothing), c.want)
        << "full text " << c.fullText << ", near words " << c.nearWords << ", searched nothing "
        << c.searchedNothing;
  }
}

}  // namespace
}  // namespace tarnwick::lookup
