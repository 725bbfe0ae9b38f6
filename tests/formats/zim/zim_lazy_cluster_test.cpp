// Clusters decoded only as far as the blob being read: blobs in any order, what the cache keeps,
// damage past the blob, and many threads reading one cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "formats/zim/zim_dictionary.h"
#include "runtime/task_pool.h"
#include "temp_dir.h"
#include "zim_writer.h"
#include "wait_limit.h"

namespace tarnwick::zim {
namespace {

using tarnwick::testing::TempDir;
using testing::writeZim;
using testing::ZimContents;
using testing::ZimLayout;

constexpr std::uint32_t kBlobs = 40;
constexpr std::size_t kBlobSize = 20'000;

// 40 blobs of real text, 20,000 bytes each (about 800 KiB decoded), in one cluster.
std::vector<std::string> blobTexts() {
  static const std::string text = tarnwick::testing::readText("/usr/share/wordnet/data.noun");
  std::vector<std::string> blobs;
  for (std::uint32_t b = 0; b < kBlobs; ++b) blobs.push_back(text.substr(b * kBlobSize, kBlobSize));
  return blobs;
}

ZimContents oneCluster(std::uint8_t compression, bool extended) {
  ZimContents contents;
  contents.clusters = {{compression, extended, blobTexts()}};
  for (std::uint32_t b = 0; b < kBlobs; ++b) {
    contents.entries.push_back({'C', "b" + std::to_string(100 + b), "", 0, 0, b});
  }
  return contents;
}

std::optional<std::string> blobText(const ZimArchive& archive, std::uint32_t b) {
  const auto bytes = archive.blob(0, b, archive.extendedFlag(0));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

class ZimLazyClusterTest : public ::testing::Test {
 protected:
  // With `readAhead`, the opening is given a pool: the archive reads Zstandard clusters ahead.
  std::shared_ptr<const ZimDictionary> open(const codec::Bytes& bytes, bool readAhead = false) {
    tarnwick::testing::writeBytes(dir_ / "lazy.zim", bytes);
    dict::OpenContext context;
    context.blocks = &store_;
    if (readAhead) context.pool = &runtime::TaskPool::shared();
    return ZimDictionary::open(dir_ / "lazy.zim", context);
  }
  codec::BlockStore store_;  // this test's own: only the archive opened here draws on it
  TempDir dir_;
};

TEST_F(ZimLazyClusterTest, BlobsReadInAnyOrderFromAPartlyDecodedCluster) {
  const std::vector<std::string> texts = blobTexts();
  const std::uint64_t wholeSize = 41 * 8 + kBlobs * kBlobSize;
  for (const std::uint8_t compression : {1, 2, 4, 5}) {
    for (const bool extended : {false, true}) {
      SCOPED_TRACE(std::to_string(compression) + (extended ? " extended" : ""));
      const auto zim = open(writeZim(oneCluster(compression, extended)));
      const ZimArchive& archive = zim->archive();

      // The first blob leaves only a prefix of a stored cluster in the cache, and a Zstandard
      // one decoded only that far (with its decoder and compressed bytes, counted in the store);
      // a zlib or xz one this small (under the 8 MiB a first look decodes) is decoded whole.
      EXPECT_EQ(blobText(archive, 0), texts[0]);
      EXPECT_EQ(store_.count(), 1);
      if (compression == 1 || compression == 5) {
        EXPECT_LT(store_.bytes(), static_cast<std::int64_t>(wholeSize / 2));
        EXPECT_GT(store_.bytes(), 0);
      } else {
        EXPECT_GE(store_.bytes(), static_cast<std::int64_t>((extended ? 41 * 8 : 41 * 4) + kBlobs * kBlobSize));
      }

      // Later, earlier and random blobs all read back whole; reading on extends the prefix.
      EXPECT_EQ(blobText(archive, 20), texts[20]);
      std::vector<std::uint32_t> order(kBlobs);
      for (std::uint32_t b = 0; b < kBlobs; ++b) order[b] = b;
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
      for (const std::uint32_t b : order) EXPECT_EQ(blobText(archive, b), texts[b]) << b;
      EXPECT_EQ(blobText(archive, kBlobs), std::nullopt);  // one past the last

      // The whole body is there for whoever asks for it, the offset table included.
      const auto body = archive.clusterBody(0);
      ASSERT_TRUE(body.has_value());
      EXPECT_EQ((*body)->size(), (extended ? 41 * 8 : 41 * 4) + kBlobs * kBlobSize);
      EXPECT_EQ(store_.count(), 1);
      // Decoded to its end, a Zstandard cluster counts its body alone (the input is let go).
      if (compression == 5) {
        EXPECT_EQ(store_.bytes(), static_cast<std::int64_t>((*body)->size()));
      }
    }
  }
}

TEST_F(ZimLazyClusterTest, DamagePastABlobLeavesItReadable) {
  const std::vector<std::string> texts = blobTexts();
  for (const std::uint8_t compression : {2, 4, 5}) {
    SCOPED_TRACE(static_cast<int>(compression));
    ZimLayout at;
    codec::Bytes bytes = writeZim(oneCluster(compression, false), &at);
    // The compressed data near the end of the only cluster (the last one runs to the checksum).
    for (std::uint64_t pos = at.checksum - 400; pos < at.checksum - 200; ++pos) bytes[pos] ^= 0x55;
    const auto zim = open(bytes);
    EXPECT_EQ(blobText(zim->archive(), 0), texts[0]);
    EXPECT_EQ(blobText(zim->archive(), 1), texts[1]);
    EXPECT_NE(blobText(zim->archive(), kBlobs - 1), texts[kBlobs - 1]);
    EXPECT_EQ(zim->lookupExact("b100").size(), 1u);
  }
}

// Reads every blob of the archive's cluster from `threads` threads at once, each in an order of
// its own; for each thread, how many texts it read wrong.
std::vector<int> wrongReadsFromThreads(const ZimArchive& archive, int threads) {
  const std::vector<std::string> texts = blobTexts();
  std::vector<std::thread> running;
  std::vector<int> wrong(static_cast<std::size_t>(threads), 0);
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      std::vector<std::uint32_t> order(kBlobs);
      for (std::uint32_t b = 0; b < kBlobs; ++b) order[b] = b;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      for (const std::uint32_t b : order) wrong[static_cast<std::size_t>(t)] += blobText(archive, b) == texts[b] ? 0 : 1;
    });
  }
  for (auto& thread : running) thread.join();
  return wrong;
}

TEST_F(ZimLazyClusterTest, ThreadsReadingOneClusterAllGetTheirBlobs) {
  const auto zim = open(writeZim(oneCluster(5, false)));
  EXPECT_EQ(wrongReadsFromThreads(zim->archive(), 8), std::vector<int>(8, 0));
  EXPECT_EQ(store_.count(), 1);
}

// Waits (up to the wait limit) until the store holds `bytes`: the read-ahead has decoded the cluster to
// its end and let its compressed bytes go.
bool storeReaches(const codec::BlockStore& store, std::int64_t bytes) {
  const auto until = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (store.bytes() != bytes) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(ZimLazyClusterTest, ReadAheadOnThePoolGivesTheSameBytes) {
  const std::vector<std::string> texts = blobTexts();
  const std::int64_t wholeSize = 41 * 4 + kBlobs * kBlobSize;
  {
    // Look-ups on several threads meet the read-ahead at every stage of the cluster.
    const auto zim = open(writeZim(oneCluster(5, false)), true);
    EXPECT_EQ(wrongReadsFromThreads(zim->archive(), 4), std::vector<int>(4, 0));
  }
  EXPECT_EQ(store_.count(), 0);
  for (const std::uint32_t first : {0u, kBlobs / 2, kBlobs - 1}) {
    SCOPED_TRACE(first);
    // One blob read: the rest of the cluster is decoded in the background, then read from it.
    const auto zim = open(writeZim(oneCluster(5, false)), true);
    EXPECT_EQ(blobText(zim->archive(), first), texts[first]);
    ASSERT_TRUE(storeReaches(store_, wholeSize));
    for (std::uint32_t b = 0; b < kBlobs; ++b) EXPECT_EQ(blobText(zim->archive(), b), texts[b]) << b;
    const auto body = zim->archive().clusterBody(0);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ((*body)->size(), static_cast<std::size_t>(wholeSize));
  }
}

TEST_F(ZimLazyClusterTest, ReadAheadStopsAtDamageAndUnderPressure) {
  const std::vector<std::string> texts = blobTexts();
  {
    ZimLayout at;
    codec::Bytes bytes = writeZim(oneCluster(5, false), &at);
    for (std::uint64_t pos = at.checksum - 400; pos < at.checksum - 200; ++pos) bytes[pos] ^= 0x55;
    const auto zim = open(bytes, true);
    EXPECT_EQ(blobText(zim->archive(), 0), texts[0]);
    EXPECT_EQ(blobText(zim->archive(), 1), texts[1]);
    EXPECT_NE(blobText(zim->archive(), kBlobs - 1), texts[kBlobs - 1]);
    EXPECT_EQ(blobText(zim->archive(), 2), texts[2]);
  }
  // Other readers' blocks fill half the budget: the rest of the cluster (about 780 KiB) would
  // take the store past it, so it is not read ahead (the cluster alone would be kept).
  store_.setByteBudget(8'000'000);
  codec::BlockCache<codec::Bytes> others(store_);
  others.insert(std::make_shared<const codec::Bytes>(), 1, 2'000'000);
  others.insert(std::make_shared<const codec::Bytes>(), 2, 2'000'000);
  const auto zim = open(writeZim(oneCluster(5, false)), true);
  EXPECT_EQ(blobText(zim->archive(), 0), texts[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(store_.count(), 3);
  EXPECT_LT(store_.bytes() - 4'000'000, static_cast<std::int64_t>(kBlobs * kBlobSize / 2));
}

TEST_F(ZimLazyClusterTest, DictionaryClosedWhileReadingAheadOnThePool) {
  const codec::Bytes bytes = writeZim(oneCluster(5, false));
  const std::vector<std::string> texts = blobTexts();
  for (int round = 0; round < 40; ++round) {
    // Closed at once, or a little later: the read-ahead is queued, mid-step or between steps.
    const auto zim = open(bytes, true);
    const std::uint32_t b = static_cast<std::uint32_t>(round) % 3;
    EXPECT_EQ(blobText(zim->archive(), b), texts[b]);
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
  }
  // Nothing of the closed archives stays in the store, nor comes back into it.
  EXPECT_EQ(store_.count(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(store_.count(), 0);
  EXPECT_EQ(store_.bytes(), 0);
}

}  // namespace
}  // namespace tarnwick::zim
