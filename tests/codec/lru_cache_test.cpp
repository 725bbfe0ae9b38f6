/*
 * Drives a bounded cache through short scripted runs and checks which keys survive. Eviction
 * follows recency, which both inserts and successful reads renew, so the order of calls in a test
 * decides its outcome. Limits are an entry count and, optionally, a byte total. The last test
 * shares one cache between threads without outside locking.
 */
#include "codec/lru_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::codec {
namespace {

using Cache = LRUCache<int, int>;

TEST(LRUCache, EvictsTheLeastRecentlyUsed) {
  struct Step {
    char op;  // 'i' insert key with value key*10, 'r' read
    int key;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> present, absent;
  } cases[] = {
      {"oldest goes", {{'i', 1}, {'i', 2}, {'i', 3}}, {2, 3}, {1}},
      {"a read refreshes", {{'i', 1}, {'i', 2}, {'r', 1}, {'i', 3}}, {1, 3}, {2}},
      {"a miss changes nothing", {{'i', 1}, {'i', 2}, {'r', 9}, {'i', 3}}, {2, 3}, {1}},
      {"re-insert refreshes, evicts nothing", {{'i', 1}, {'i', 2}, {'i', 1}, {'i', 3}}, {1, 3}, {2}},
  };
  for (const auto& c : cases) {
    Cache cache(2);
    for (const auto& s : c.steps) {
      // The value comes before the key; both are ints here, so swapped arguments would still
      // compile.
      if (s.op == 'i') cache.insert(s.key * 10, s.key);
      else cache.valueFor(s.key);
    }
    // These reads renew entries too, but no insert follows, so they cannot change what is present.
    for (int key : c.present) EXPECT_EQ(cache.valueFor(key), key * 10) << c.what << " key " << key;
    for (int key : c.absent) EXPECT_EQ(cache.valueFor(key), std::nullopt) << c.what << " key " << key;
  }
}

TEST(LRUCache, InsertReplacesTheValueWhenFull) {
  Cache cache(2);
  cache.insert(10, 1);
  cache.insert(20, 2);
  cache.insert(11, 1);
  EXPECT_EQ(cache.valueFor(1), 11);
  EXPECT_EQ(cache.valueFor(2), 20);
}

TEST(LRUCache, HitsShareTheCachedBlock) {
  LRUCache<int, std::shared_ptr<const Bytes>> cache(4);
  auto block = std::make_shared<const Bytes>(Bytes{1, 2, 3});
  cache.insert(block, 7);
  // Comparing addresses shows that a hit hands out the same block, not a copy of its bytes.
  EXPECT_EQ(cache.valueFor(7)->get(), block.get());
}

TEST(LRUCache, ByteBudgetEvictsOldestAndRefusesOversizedBlocks) {
  using BlockCache = LRUCache<int, std::shared_ptr<const Bytes>>;
  BlockCache cache(100, 10);
  auto block = [](std::size_t n) { return std::make_shared<const Bytes>(Bytes(n, 0)); };
  cache.insert(block(4), 1);
  cache.insert(block(4), 2);
  EXPECT_EQ(cache.bytes(), 8);
  cache.insert(block(4), 3);  // 12 > 10: the oldest goes
  EXPECT_FALSE(cache.valueFor(1));
  EXPECT_TRUE(cache.valueFor(2) && cache.valueFor(3));
  EXPECT_EQ(cache.bytes(), 8);
  cache.insert(block(11), 4);  // larger than the whole budget: not cached, nothing evicted
  EXPECT_FALSE(cache.valueFor(4));
  EXPECT_TRUE(cache.valueFor(2) && cache.valueFor(3));
  // Key 2 is the older entry after the reads above, yet replacing it makes it newest: 8 - 4 + 10 =
  // 14 exceeds 10, so key 3 goes and 10 bytes remain.
  cache.insert(block(10), 2);  // replacing a value re-counts its bytes
  EXPECT_EQ(cache.bytes(), 10);
  EXPECT_FALSE(cache.valueFor(3));
}

TEST(LRUCache, ManyThreadsKeepItConsistent) {
  Cache cache(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 20'000; ++i) {
        // 7 and 23 share no factor, so each thread cycles through 23 keys, and 8 places keep
        // evictions going.
        const int key = (i * 7 + t) % 23;
        if (auto v = cache.valueFor(key)) {
          EXPECT_EQ(*v, key * 10);
        } else {
          // Two threads may miss the same key and both insert; the value depends only on the key,
          // so either order gives the same entry.
          cache.insert(key * 10, key);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  int present = 0;
  // A miss inserts nothing, so counting leaves the contents as they were.
  for (int key = 0; key < 23; ++key) present += cache.valueFor(key).has_value();
  EXPECT_EQ(present, 8);
}

}  // namespace
}  // namespace tarnwick::codec
