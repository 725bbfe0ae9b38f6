// One check for the readers that build a word's entries only up to the shown bound
// (DictionarySource::lookupShown): what a look-up showed, against bounding every entry.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_source.h"
#include "dict/shown_entries.h"

namespace tarnwick::testing {

// `shown` is source.lookupShown(word) of a word with `count` entries, for which the reader built
// `built` entries: at most one past those kept, the count of the rest said, and the same answer
// as dict::boundShownEntries over every entry.
inline void expectShownAsBounded(const dict::DictionarySource& source, std::string_view word, std::size_t count,
                                 const std::vector<dict::DictionaryEntry>& shown, std::size_t built) {
  ASSERT_FALSE(shown.empty());
  const auto more = dict::shownBound(shown.back().markup);
  const std::size_t kept = shown.size() - (more ? 1 : 0);
  EXPECT_LE(built, kept + 1);
  if (count > kept) {
    ASSERT_TRUE(more);
    EXPECT_EQ(more->kind, dict::ShownBound::Kind::moreEntries);
    EXPECT_EQ(more->count, count - kept);
  }
  std::vector<dict::DictionaryEntry> all = source.lookupExact(word);
  EXPECT_EQ(all.size(), count);
  dict::boundShownEntries(all);
  EXPECT_EQ(shown, all);
}

}  // namespace tarnwick::testing
