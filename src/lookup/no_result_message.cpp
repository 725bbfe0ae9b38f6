/*
 * Chooses fixed texts for a search that found nothing. How much was searched is decided first,
 * because a partial search cannot support a claim about every article; only a complete one goes on
 * to the search mode and then to the settings that shape the hint. The placeholders are left
 * unfilled for the caller.
 */
#include "lookup/no_result_message.h"

namespace tarnwick::lookup {

SearchReach reachOf(const Entries& results) {
  // Tested first, so a search that reached nothing is reported as none whatever its unsearched
  // list holds.
  if (results.searchedNothing()) return SearchReach::none;
  return results.unsearched().empty() ? SearchReach::all : SearchReach::some;
}

std::string_view unsearchedNote(bool buildFailed) {
  return buildFailed ? "Not searched (index could not be built): %@" : "Not searched (index not ready): %@";
}

NoResultMessage noResultMessage(reader::SearchMode mode, bool fullTextAvailable, bool nearWordsOn,
                                SearchReach reach, const std::optional<std::string>& buildFailure) {
  const bool buildsFailed = buildFailure.has_value();
  // No index could be searched: nothing is known of the articles.
  if (reach == SearchReach::none) {
    if (buildsFailed) {
      // Title and hint are views of string literals and stay valid after the return; the failure
      // reason is a string of its own, so the result does not depend on the caller's optional.
      return {"No article was searched for \u201c%@\u201d.",
              "The full-text index could not be built. Try a headword search.", false, *buildFailure};
    }
    return {"No article was searched for \u201c%@\u201d.",
            "The full-text index is not ready yet. Search again later, or try a headword search.", false};
  }
  // Some could not be searched: the word may well be in one of them.
  if (reach == SearchReach::some) {
    if (buildsFailed) {
      return {"Not every dictionary was searched for \u201c%@\u201d.",
              "No article of the dictionaries searched contains it; the full-text index of the others could not "
              "be built.",
              false, *buildFailure};
    }
    return {"Not every dictionary was searched for \u201c%@\u201d.",
            "No article of the dictionaries searched contains it; the full-text index of the others is not ready "
            "yet. Search again later.",
            false};
  }
  if (mode == reader::SearchMode::fullText) return {"No article contains \u201c%@\u201d.", "Try a headword search.", false};
  constexpr std::string_view title = "No entry for \u201c%@\u201d.";
  if (fullTextAvailable) {
    if (nearWordsOn) return {title, "Try full-text search, or check the spelling.", false};
    // The flag is true exactly where the hint has placeholders: this one takes two arguments, the
    // setting and its place, and a hint without any must keep it false.
    return {title, "Try full-text search, or turn on \u201c%@\u201d in %@.", true};
  }
  if (nearWordsOn) return {title, "Check the spelling, or try a related word.", false};
  return {title, "Turn on \u201c%@\u201d in %@ to see close headwords.", true};
}

}  // namespace tarnwick::lookup
