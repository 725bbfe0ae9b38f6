/*
 * Checks the index that maps folded words to their positions in the order they were added. Each
 * test fills a Builder through build, then asks the finished index for positions, prefixes and
 * counts; words marked as not searchable keep a position but get no key.
 */
#include "formats/common/headword_index.h"

#include <gtest/gtest.h>

namespace tarnwick::common {
namespace {

// A word's place in the list becomes its position. Calling finish needs an rvalue builder, hence
// the std::move.
HeadwordIndex build(const std::vector<std::pair<std::string, bool>>& words) {
  HeadwordIndex::Builder builder;
  for (const auto& [w, searchable] : words) builder.add(w, searchable);
  return std::move(builder).finish();
}

// Copies the span into a vector so that a whole result can be compared at once.
std::vector<std::uint32_t> positions(const HeadwordIndex& index, std::string_view key) {
  const auto span = index.positionsOf(key);
  return {span.begin(), span.end()};
}

TEST(HeadwordIndex, FoldedKeysGatherPositionsInFileOrder) {
  const HeadwordIndex index = build({{"zebra", true},
                                     {"Apple", true},
                                     {"00-database-info", false},
                                     {"apple", true},
                                     {"Éclair", true},
                                     {"", true},
                                     {"apt", true}});
  EXPECT_EQ(index.wordCount(), 7u);
  EXPECT_EQ(index.keyCount(), 5u);  // zebra, apple, eclair, "", apt
  // Positions count unsearchable words too: "apple" is at 3 because "00-database-info" occupies 2.
  EXPECT_EQ(positions(index, "apple"), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(positions(index, "eclair"), (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(positions(index, "").empty());  // an empty folded word finds nothing
  EXPECT_TRUE(positions(index, "00-database-info").empty());
  EXPECT_EQ(index.word(2), "00-database-info");
  EXPECT_EQ(index.allWords().front(), "zebra");
}

TEST(HeadwordIndex, PrefixWalk) {
  const HeadwordIndex index =
      build({{"apt", true}, {"ant", true}, {"Apply", true}, {"apple", true}, {"b", true}});
  // Completions come in key order, not file order, and the limit cuts that sorted list: "apt" was
  // added first but is the one dropped at 2.
  EXPECT_EQ(index.keysWithPrefix("ap", 2), (std::vector<std::string>{"apple", "apply"}));
  EXPECT_EQ(index.keysWithPrefix("ap", 10), (std::vector<std::string>{"apple", "apply", "apt"}));
  EXPECT_TRUE(index.keysWithPrefix("ap", 0).empty());
  EXPECT_TRUE(index.keysWithPrefix("", 5).empty());
  EXPECT_TRUE(index.keysWithPrefix("c", 5).empty());
}

TEST(HeadwordIndex, EmptyIndexAnswersNothing) {
  const HeadwordIndex index = build({{"00-database-url", false}});
  EXPECT_EQ(index.keyCount(), 0u);
  EXPECT_TRUE(index.positionsOf("x").empty());
  EXPECT_TRUE(index.keysWithPrefix("x", 3).empty());
  EXPECT_EQ(HeadwordIndex().keyCount(), 0u);
}

}  // namespace
}  // namespace tarnwick::common
