#include "codec/block_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::codec {
namespace {

std::shared_ptr<const Bytes> block(std::size_t size) { return std::make_shared<const Bytes>(size, 1); }

TEST(BlockStore, OneBudgetForEveryReaderLeastRecentlyUsedFirst) {
  BlockStore store(1000);
  BlockCache<Bytes> a(store);
  BlockCache<Bytes> b(store);
  a.insert(block(200), 1, 200);
  b.insert(block(200), 1, 200);  // same key, another owner: a separate block
  a.insert(block(200), 2, 200);
  ASSERT_NE(a.valueFor(1), nullptr);  // a:1 is now the most recent
  b.insert(block(200), 2, 200);
  b.insert(block(200), 3, 200);       // 1000 bytes: at the budget
  b.insert(block(200), 4, 200);       // evicts the least recently used: b:1
  EXPECT_EQ(b.valueFor(1), nullptr);
  EXPECT_NE(a.valueFor(1), nullptr);
  EXPECT_EQ(store.bytes(), 1000);
  EXPECT_EQ(store.count(), 5);
}

TEST(BlockStore, HugeBlocksAreNotKeptAndOwnersTakeTheirBlocksAlong) {
  BlockStore store(1000);
  {
    BlockCache<Bytes> a(store);
    a.insert(block(251), 1, 251);  // over a quarter of the budget
    EXPECT_EQ(a.valueFor(1), nullptr);
    a.insert(block(100), 2, 100);
    EXPECT_EQ(store.count(), 1);
  }
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.bytes(), 0);
  BlockCache<Bytes> b(store);
  b.insert(block(200), 1, 200);
  const auto held = b.valueFor(1);
  store.setByteBudget(100);  // shrinking evicts at once
  EXPECT_EQ(b.valueFor(1), nullptr);
  EXPECT_EQ(held->size(), 200u);  // a block still in use lives on
}

TEST(BlockStore, CapsHoldTheBudgetDownWhileTheyLive) {
  BlockStore store(1000);
  BlockCache<Bytes> a(store);
  for (std::uint64_t k = 1; k <= 4; ++k) a.insert(block(200), k, 200);
  {
    const BlockStore::Cap outer(store, 400);
    EXPECT_EQ(store.byteBudget(), 400);
    EXPECT_EQ(store.bytes(), 400);  // evicted at once, least recently used first
    EXPECT_EQ(a.valueFor(1), nullptr);
    EXPECT_NE(a.valueFor(4), nullptr);
    {
      const BlockStore::Cap inner(store, 200);
      const BlockStore::Cap looser(store, 800);  // the smallest cap holds
      EXPECT_EQ(store.byteBudget(), 200);
    }
    EXPECT_EQ(store.byteBudget(), 400);
    store.setByteBudget(300);  // a budget set under a cap: the lower one holds
    EXPECT_EQ(store.byteBudget(), 300);
    store.setByteBudget(2000);
    EXPECT_EQ(store.byteBudget(), 400);
  }
  EXPECT_EQ(store.byteBudget(), 2000);  // the budget set comes back with the last cap
  a.insert(block(200), 5, 200);
  a.insert(block(200), 6, 200);
  EXPECT_EQ(store.bytes(), 600);
}

TEST(BlockStore, ManyThreadsShareOneStore) {
  BlockStore store(64 * 1024);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      BlockCache<Bytes> cache(store);
      for (int i = 0; i < 2000; ++i) {
        const auto key = static_cast<std::uint64_t>(i % 50);
        if (auto hit = cache.valueFor(key)) {
          EXPECT_EQ((*hit)[0], 1);
        } else {
          cache.insert(block(512 + t), key, 512 + t);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.count(), 0);
  EXPECT_LE(store.bytes(), 64 * 1024);
}

}  // namespace
}  // namespace tarnwick::codec
