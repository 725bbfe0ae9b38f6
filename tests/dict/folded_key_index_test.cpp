#include "dict/folded_key_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/task_pool.h"
#include "base/error.h"
#include "text/fold.h"

namespace tarnwick::dict {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::uint32_t> list(std::span<const std::uint32_t> items) { return {items.begin(), items.end()}; }

// Keys that share their first eight bytes, differ only past them or by a NUL byte, repeat
// with items out of order, and an empty key.
std::vector<std::pair<std::string, std::uint32_t>> samplePairs() {
  return {{"house", 4}, {"housekeeper", 1},          {"house", 0},       {"", 7},
          {"hous", 2},  {"housekeeping", 3},         {"house", 4},       {"zebra", 5},
          {"a", 8},     {std::string("a\0b", 3), 6}, {"housekeeper", 9}, {"\xC3\xA9t\xC3\xA9", 10}};
}

FoldedKeyIndex sample() {
  FoldedKeyIndex::Builder builder;
  const auto pairs = samplePairs();
  for (const auto& [key, item] : pairs) builder.add(key, item);
  EXPECT_EQ(builder.size(), pairs.size());
  return std::move(builder).finish();
}

TEST(FoldedKeyIndexTest, DistinctKeysInByteOrderWithTheirItemsAscending) {
  const FoldedKeyIndex index = sample();
  ASSERT_EQ(index.keyCount(), 9u);
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < index.keyCount(); ++k) keys.emplace_back(index.key(k));
  EXPECT_THAT(keys, ElementsAre("", "a", std::string("a\0b", 3), "hous", "house", "housekeeper",
                                "housekeeping", "zebra", "\xC3\xA9t\xC3\xA9"));
  EXPECT_THAT(list(index.itemsAt(4)), ElementsAre(0, 4, 4));  // ties in item order, a repeat kept
  EXPECT_THAT(list(index.itemsAt(5)), ElementsAre(1, 9));
}

TEST(FoldedKeyIndexTest, ExactLookUpAndLowerBound) {
  const FoldedKeyIndex index = sample();
  const struct {
    std::string folded;
    std::vector<std::uint32_t> items;
    std::size_t lowerBound;
  } cases[] = {
      {"", {7}, 0},
      {"a", {8}, 1},
      {std::string("a\0b", 3), {6}, 2},
      {"house", {0, 4, 4}, 4},
      {"housekeeping", {3}, 6},
      {"ho", {}, 3},
      {"housek", {}, 5},
      {"zzz", {}, 8},
      {"\xC3\xA9t\xC3\xA9", {10}, 8},
      {"\xFF", {}, 9},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(list(index.itemsOf(c.folded)), ElementsAreArray(c.items)) << c.folded;
    EXPECT_EQ(index.lowerBound(c.folded), c.lowerBound) << c.folded;
  }
}

TEST(FoldedKeyIndexTest, PrefixWalkStopsAtTheLimitAndTheLastMatch) {
  const FoldedKeyIndex index = sample();
  const struct {
    std::string prefix;
    std::int64_t limit;
    std::vector<std::string> keys;
  } cases[] = {
      {"hous", 10, {"hous", "house", "housekeeper", "housekeeping"}},  // a prefix that is a whole key
      {"hous", 2, {"hous", "house"}},
      {"housek", 10, {"housekeeper", "housekeeping"}},
      {"housekeeping", 10, {"housekeeping"}},
      {"housekeepings", 10, {}},
      {"a", 10, {"a", std::string("a\0b", 3)}},
      {"z", 1, {"zebra"}},
      {"hous", 0, {}},
      {"hous", -1, {}},
      {"", 10, {}},  // an empty prefix lists nothing, though the empty key exists
  };
  for (const auto& c : cases) {
    EXPECT_THAT(index.keysWithPrefix(c.prefix, c.limit), ElementsAreArray(c.keys))
        << c.prefix << " " << c.limit;
  }
}

// Every key with its items, in index order.
std::vector<std::pair<std::string, std::vector<std::uint32_t>>> contents(const FoldedKeyIndex& index) {
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
  for (std::size_t k = 0; k < index.keyCount(); ++k) out.emplace_back(index.key(k), list(index.itemsAt(k)));
  return out;
}

// Parts built apart, each counting its items from zero, joined in order give the index one
// Builder gives: keys repeat across parts, and an empty part joins as nothing.
TEST(FoldedKeyIndexTest, PartsJoinedInOrderGiveTheSameIndex) {
  constexpr std::uint32_t kSplit = 6;
  FoldedKeyIndex::Builder empty, low, high;
  for (const auto& [key, item] : samplePairs()) {
    if (item < kSplit)
      low.add(key, item);
    else
      high.add(key, item - kSplit);
  }
  FoldedKeyIndex::Builder joined;
  joined.append(std::move(empty), 0);
  joined.append(std::move(low), 0);
  joined.append(std::move(high), kSplit);
  EXPECT_EQ(high.size(), 0u);
  EXPECT_EQ(high.keyBytes(), 0u);
  EXPECT_EQ(joined.size(), samplePairs().size());
  EXPECT_EQ(contents(std::move(joined).finish()), contents(sample()));
}

TEST(FoldedKeyIndexTest, AppendRefusesItemsBeyond32Bits) {
  FoldedKeyIndex::Builder joined, part;
  part.add("a", 0);
  part.add("b", 3);
  EXPECT_THROW(joined.append(std::move(part), std::numeric_limits<std::uint32_t>::max() - 2),
               std::length_error);
}

TEST(FoldedKeyIndexTest, EmptyIndexAnswersNothing) {
  for (const FoldedKeyIndex& index : {FoldedKeyIndex(), FoldedKeyIndex::Builder().finish()}) {
    EXPECT_EQ(index.keyCount(), 0u);
    EXPECT_EQ(index.lowerBound("a"), 0u);
    EXPECT_THAT(list(index.itemsOf("")), IsEmpty());
    EXPECT_THAT(index.keysWithPrefix("a", 5), IsEmpty());
  }
}

// A table large enough to be sorted in parts on a pool gives the index a single sort gives:
// keys sharing their 8-byte prefix, repeated keys with items out of order across the parts,
// folding done by the Builder, and runs of every length to merge.
TEST(FoldedKeyIndex, SortingInPartsOnAPoolGivesTheSameIndex) {
  std::mt19937 random(11);
  const char* stems[] = {"house", "housekeeping", "\xC3\xA9t\xC3\xA9", "A", "zebra", ""};
  std::vector<std::pair<std::string, std::uint32_t>> pairs;
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    pairs.emplace_back(std::string(stems[random() % 6]) + std::to_string(random() % 40'000), i);
  }
  std::shuffle(pairs.begin(), pairs.end(), random);
  for (const std::size_t threads : {1u, 3u, 7u}) {
    runtime::TaskPool pool(threads);
    OpenContext context;
    context.pool = &pool;
    FoldedKeyIndex::Builder one, parts;
    for (const auto& [word, item] : pairs) {
      one.add(text::fold(word), item);
      parts.addFolding(word, item);
    }
    const FoldedKeyIndex expected = std::move(one).finish();
    const FoldedKeyIndex got = std::move(parts).finish(context);
    ASSERT_EQ(got.keyCount(), expected.keyCount()) << threads;
    for (std::size_t k = 0; k < expected.keyCount(); ++k) {
      ASSERT_EQ(got.key(k), expected.key(k)) << k;
      ASSERT_EQ(list(got.itemsAt(k)), list(expected.itemsAt(k))) << k;
      if (k > 0) {
        ASSERT_LT(expected.key(k - 1), expected.key(k));
      }
    }
  }
}


// A saved index loads back whole; any damage to its layout is refused, never believed.
TEST(FoldedKeyIndexSnapshot, RoundTripsAndRefusesDamage) {
  const FoldedKeyIndex index = sample();
  SnapshotWriter out;
  index.saveTo(out);
  const std::string saved = std::move(out).take();
  {
    SnapshotReader in(saved);
    const FoldedKeyIndex loaded = FoldedKeyIndex::loadFrom(in, 11);
    EXPECT_TRUE(in.atEnd());
    ASSERT_EQ(loaded.keyCount(), index.keyCount());
    for (std::size_t k = 0; k < index.keyCount(); ++k) {
      EXPECT_EQ(loaded.key(k), index.key(k));
      EXPECT_EQ(list(loaded.itemsAt(k)), list(index.itemsAt(k)));
    }
    EXPECT_THAT(list(loaded.itemsOf("house")), ElementsAre(0, 4, 4));
  }
  // From shared bytes the tables are viewed in place, and outlive the reader's own handle.
  {
    FoldedKeyIndex loaded;
    const char* start = nullptr;
    {
      const SnapshotBytes bytes(saved);
      start = bytes.data();
      SnapshotReader in(bytes);
      loaded = FoldedKeyIndex::loadFrom(in, 11);
    }
    ASSERT_EQ(loaded.keyCount(), index.keyCount());
    EXPECT_GE(loaded.key(1).data(), start);
    EXPECT_LT(loaded.key(1).data(), start + saved.size());
    EXPECT_THAT(list(loaded.itemsOf("housekeeper")), ElementsAre(1, 9));
    const FoldedKeyIndex moved = std::move(loaded);
    EXPECT_EQ(loaded.keyCount(), 0u);  // NOLINT(bugprone-use-after-move): moving leaves it empty
    EXPECT_THAT(list(moved.itemsOf("zebra")), ElementsAre(5));
  }
  {
    SnapshotWriter empty;
    FoldedKeyIndex::Builder().finish().saveTo(empty);
    SnapshotReader in(empty.text());
    EXPECT_EQ(FoldedKeyIndex::loadFrom(in, 0).keyCount(), 0u);
  }
  // An item beyond the caller's table.
  {
    SnapshotReader in(saved);
    EXPECT_THROW(FoldedKeyIndex::loadFrom(in, 10), base::Error);
  }
  // Every truncation, and every single byte changed in the tables, is refused or (for a byte
  // inside a key that keeps the order) loads an index that stays inside its tables.
  for (std::size_t cut = 0; cut < saved.size(); ++cut) {
    SnapshotReader in(std::string_view(saved).substr(0, cut));
    EXPECT_THROW(FoldedKeyIndex::loadFrom(in, 11), base::Error) << cut;
  }
  for (std::size_t at = 0; at < saved.size(); ++at) {
    std::string damaged = saved;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    SnapshotReader in(damaged);
    try {
      const FoldedKeyIndex loaded = FoldedKeyIndex::loadFrom(in, 11);
      for (std::size_t k = 0; k < loaded.keyCount(); ++k) {
        for (const std::uint32_t item : loaded.itemsAt(k)) EXPECT_LT(item, 11u);
      }
    } catch (const base::Error&) {
    }
  }
}

}  // namespace
}  // namespace tarnwick::dict
