#include "lookup/no_result_message.h"

namespace tarnwick::lookup {

NoResultMessage noResultMessage(reader::SearchMode mode, bool fullTextAvailable, bool nearWordsOn,
                                bool searchedNothing) {
  // No index could be searched: nothing is known of the articles.
  if (searchedNothing) {
    return {"No article was searched for \u201c%@\u201d.",
            "The full-text index is not ready yet. Search again later, or try a headword search.", false};
  }
  if (mode == reader::SearchMode::fullText) return {"No article contains \u201c%@\u201d.", "Try a headword search.", false};
  constexpr std::string_view title = "No entry for \u201c%@\u201d.";
  if (fullTextAvailable) {
    if (nearWordsOn) return {title, "Try full-text search, or check the spelling.", false};
    return {title, "Try full-text search, or turn on \u201c%@\u201d in %@.", true};
  }
  if (nearWordsOn) return {title, "Check the spelling, or try a related word.", false};
  return {title, "Turn on \u201c%@\u201d in %@ to see close headwords.", true};
}

}  // namespace tarnwick::lookup
