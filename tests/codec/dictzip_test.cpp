/*
 * Checks random access into dictzip files, where a gzip extra field lists the packed size of each
 * chunk so that a range can be read without inflating everything before it. Most tests share a
 * fixture that packs generated text with the real dictzip tool, then compare DictZip::read with
 * slices of that text or poke single header bytes and expect a refusal. Others count source reads
 * to see which chunks a BlockStore keeps, or compare with dictunzip's output. The last ones go
 * through DictDataStore, which chooses between a plain and a packed file and answers std::nullopt
 * where DictZip would throw.
 */
#include "codec/block_cache.h"
#include "codec/dictzip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "codec/data_store.h"
#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;
using testutil::CountingSource;
using testutil::kDictzipChunk;
using testutil::slice;


// Returns the error that a read is expected to throw. When nothing is thrown, ADD_FAILURE has
// already failed the test, so the inflateFailed returned afterwards cannot hide the missing
// exception even where the caller expects that very value.
DictZipError errorOf(const DictZip& zip, std::int64_t offset, std::int64_t size,
                     std::uint64_t maxSize = kMaxDecodedBlock) {
  try {
    zip.read(offset, size, maxSize);
  } catch (const DictZipException& e) {
    return e.error();
  }
  ADD_FAILURE() << "no error for " << offset << "+" << size;
  return DictZipError::inflateFailed;
}

// Seven chunks of text compressed by the real dictzip tool.
class SmallDictzip : public ::testing::Test {
 protected:
  // The fixed seed gives the same text on every run. It stops just past 400,000 bytes, which at
  // 58,315 bytes a chunk makes six full chunks and a short seventh; other tests count on both the
  // seven and the short end.
  void SetUp() override {
    std::mt19937 rng(11);
    std::string line;
    while (text_.size() < 400'000) {
      line = "headword " + std::to_string(rng() % 100000) + "\tdefinition " +
             std::to_string(rng()) + " " + std::to_string(rng()) + "\n";
      text_.insert(text_.end(), line.begin(), line.end());
    }
    testing::writeBytes(dir_ / "small.dict", text_);
    // Without -k the tool replaces small.dict by small.dict.dz. DataStoreRanges depends on that,
    // since a plain small.dict left beside it would be opened instead.
    ASSERT_EQ(testing::runTool({"dictzip", (dir_ / "small.dict").string()}).exitCode, 0);
    packed_ = testing::readBytes(dir_ / "small.dict.dz");
  }

  testing::TempDir dir_;
  Bytes text_;
  Bytes packed_;
};

TEST_F(SmallDictzip, ReadsRanges) {
  const auto zip = DictZip::open(packed_);
  ASSERT_TRUE(zip);
  const auto size = static_cast<std::int64_t>(text_.size());
  EXPECT_EQ(zip->chunkLength(), kDictzipChunk);
  EXPECT_EQ(zip->uncompressedSize(), size);
  // The three-chunk range starts at 58,314 and ends at 116,631, so it takes the last byte of chunk
  // 0, all of chunk 1 and the first byte of chunk 2.
  struct Range {
    const char* what;
    std::int64_t offset, size;
  } ranges[] = {
      {"first byte", 0, 1},
      {"across a chunk boundary", kDictzipChunk - 10, 20},
      {"across three chunks", kDictzipChunk - 1, kDictzipChunk + 2},
      {"ending at the end", size - 10, 10},
      {"everything", 0, size},
  };
  for (const auto& r : ranges) EXPECT_EQ(zip->read(r.offset, r.size), slice(text_, r.offset, r.size)) << r.what;
  EXPECT_EQ(zip->read(5, 0), Bytes{});
  // An empty read exactly at the end is allowed, while one that starts a byte later is out of
  // range, as the table below has it.
  EXPECT_EQ(zip->read(size, 0), Bytes{});

  struct Bad {
    const char* what;
    std::int64_t offset, size;
  } bad[] = {
      {"one past the end", size - 10, 11},
      {"offset past the end", size + 1, 0},
      {"negative offset", -1, 5},
      {"negative size", 5, -1},
      {"huge size", 0, INT64_MAX},
  };
  for (const auto& b : bad) EXPECT_EQ(errorOf(*zip, b.offset, b.size), DictZipError::outOfRange) << b.what;
}

TEST_F(SmallDictzip, RequestCapAtTheBoundary) {
  const auto zip = DictZip::open(packed_);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read(100, 70'000, 70'000), slice(text_, 100, 70'000));
  // The cap is inclusive: 70,000 bytes pass and 70,001 do not, although both ranges lie inside the
  // text.
  EXPECT_EQ(errorOf(*zip, 100, 70'001, 70'000), DictZipError::outOfRange);
  // A DictZipException is a base::Error: over the cap is tooLarge, outside the text malformed.
  const auto categoryOf = [&](std::int64_t offset, std::int64_t size) {
    try {
      zip->read(offset, size, 70'000);
    } catch (const base::Error& e) {
      return e.category();
    }
    // Stands for "nothing was thrown"; neither expectation below accepts this category, so a
    // missing exception fails the test.
    return base::ErrorCategory::cancelled;
  };
  EXPECT_EQ(categoryOf(100, 70'001), base::ErrorCategory::tooLarge);
  EXPECT_EQ(categoryOf(-1, 10), base::ErrorCategory::malformed);
}

TEST_F(SmallDictzip, DamagedChunkFailsOnlyItsRequests) {
  // Packed chunk sizes are little-endian 16-bit values starting at byte 22, after the 10-byte gzip
  // header, the 2-byte extra length, the 4-byte subfield header and three 16-bit fields.
  const auto chunkSize = [&](int i) { return packed_[22 + 2 * i] | (packed_[23 + 2 * i] << 8); };
  // Seven sizes of two bytes from byte 22 end at 36, where the zero-terminated file name begins. A
  // different chunk count would move this offset.
  std::size_t headerEnd = 36;
  while (packed_[headerEnd] != 0) ++headerEnd;  // the file name
  ++headerEnd;
  Bytes damaged = packed_;
  damaged[headerEnd + chunkSize(0) + chunkSize(1)] = 0xFF;  // chunk 2 starts with an invalid block
  const auto zip = DictZip::open(damaged);
  ASSERT_TRUE(zip);
  EXPECT_EQ(errorOf(*zip, 2 * kDictzipChunk + 5, 10), DictZipError::inflateFailed);
  // This range begins in the intact chunk 1 and runs into chunk 2; the whole request fails rather
  // than returning the good first five bytes.
  EXPECT_EQ(errorOf(*zip, 2 * kDictzipChunk - 5, 10), DictZipError::inflateFailed);
  EXPECT_EQ(zip->read(kDictzipChunk + 5, 10), slice(text_, kDictzipChunk + 5, 10));
  EXPECT_EQ(zip->read(3 * kDictzipChunk, 10), slice(text_, 3 * kDictzipChunk, 10));
}

TEST_F(SmallDictzip, ZeroSizeFieldMeansChunkTimesCount) {
  Bytes noSize = packed_;
  // The last four bytes of a gzip file hold the uncompressed size. With 0 there, the reader falls
  // back on 7 * 58,315 = 408,205, more than the text really has, so the true end shows only when
  // the last chunk is inflated.
  testutil::setU32(noSize, noSize.size() - 4, 0);
  const auto zip = DictZip::open(noSize);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->uncompressedSize(), kDictzipChunk * 7);
  const auto size = static_cast<std::int64_t>(text_.size());
  EXPECT_EQ(zip->read(size - 3, 3), slice(text_, size - 3, 3));
  EXPECT_EQ(errorOf(*zip, size - 3, 4), DictZipError::outOfRange);  // the short last chunk
}

TEST_F(SmallDictzip, HeadersThatAreNotDictzip) {
  // Offsets into the header: 3 flags, 10 extra field length, 14 subfield length, 16 version, 18
  // chunk length, 20 chunk count, 22 first chunk size. A count of 50 would need 6 + 100 subfield
  // bytes where the packed file has 6 + 14.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> poke;
  } cases[] = {
      {"version 2", [](Bytes& b) { b[16] = 2; }},
      {"no extra flag", [](Bytes& b) { b[3] &= ~4; }},
      {"chunk count past the subfield", [](Bytes& b) { testutil::setU16(b, 20, 50); }},
      {"chunk count 0", [](Bytes& b) { testutil::setU16(b, 20, 0); }},
      {"chunk length 0", [](Bytes& b) { testutil::setU16(b, 18, 0); }},
      {"subfield length below 6", [](Bytes& b) { testutil::setU16(b, 14, 4); }},
      {"extra field past the end", [](Bytes& b) { b.resize(30); testutil::setU16(b, 10, 0xFFFF); }},
      {"chunks past the end", [](Bytes& b) { testutil::setU16(b, 22, 0xFFFF); b.resize(40'000); }},
      {"no room for the trailer", [](Bytes& b) { b.resize(b.size() - 5); }},
      {"too short", [](Bytes& b) { b.resize(19); }},
  };
  for (const auto& c : cases) {
    // Each case pokes a fresh copy, so the damage does not add up from one case to the next.
    Bytes data = packed_;
    c.poke(data);
    EXPECT_FALSE(DictZip::open(data)) << c.what;
  }
  // An unknown subfield before RA is skipped.
  EXPECT_TRUE(DictZip::open(packed_));
}

TEST_F(SmallDictzip, SharedAcrossThreads) {
  const auto zip = DictZip::open(packed_);
  ASSERT_TRUE(zip);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 6; ++t) {
    // t is captured by value because the loop changes it while the threads run; the reader and the
    // text are shared by reference.
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 300; ++i) {
        // The offset is at most the text size less 5001 and the length at most 4999, so no request
        // can leave the text and each must succeed.
        const std::int64_t offset = rng() % (text_.size() - 5000);
        const std::int64_t size = rng() % 5000;
        EXPECT_EQ(zip->read(offset, size), slice(text_, offset, size));
      }
    });
  }
  // Joining here keeps zip and the fixture's text alive for as long as the threads use them.
  for (auto& thread : threads) thread.join();
}

TEST(DictZip, KeepsChunksOnTheBlockStoreUnderItsBudget) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 20 * kDictzipChunk; ++i) text += "entry " + std::to_string(i * 7919) + "\n";
  testing::writeText(dir / "big.dict", text);
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "big.dict").string()}).exitCode, 0);
  auto source = std::make_shared<CountingSource>(testing::readBytes(dir / "big.dict.dz"));
  // Room for six whole chunks (each costs its inflated size and a little bookkeeping).
  BlockStore store(6 * kDictzipChunk + 6 * 1024);
  auto zip = DictZip::open(source, store);
  ASSERT_TRUE(zip);
  // Counts only the source reads made by one request, leaving out those made while opening. The
  // expected numbers rest on one source read for each chunk that has to be inflated.
  const auto readsFor = [&](std::int64_t offset, std::int64_t size) {
    const int before = source->reads;
    EXPECT_EQ(zip->read(offset, size), bytesOf(text.substr(offset, size)));
    return source->reads - before;
  };
  // The range ends at byte 10 of chunk 1, near its start, so only a prefix of that chunk is
  // inflated; chunk 0 is needed to its last byte.
  EXPECT_EQ(readsFor(kDictzipChunk - 10, 20), 2);  // chunk 0 whole, a prefix of chunk 1, both cached
  EXPECT_EQ(readsFor(5, 5), 0);
  EXPECT_EQ(readsFor(kDictzipChunk + 5, 5), 0);
  // Chunk 0 is whole already; the others are inflated whole now (chunk 1's prefix replaced).
  for (int i = 0; i < 6; ++i) EXPECT_EQ(readsFor(i * kDictzipChunk, kDictzipChunk), i == 0 ? 0 : 1) << i;
  // Reading backwards sets the eviction order as well as proving that the chunks are cached: chunk
  // 5 becomes the oldest and chunk 0 the newest.
  for (int i = 5; i >= 0; --i) EXPECT_EQ(readsFor(i * kDictzipChunk, kDictzipChunk), 0) << i;  // all six kept; 0 used last
  EXPECT_LE(store.bytes(), store.byteBudget());
  EXPECT_EQ(readsFor(6 * kDictzipChunk, kDictzipChunk), 1);  // evicts chunk 5, the least recently used
  EXPECT_EQ(readsFor(0, kDictzipChunk), 0);
  // A new source read shows that chunk 5 was the one evicted.
  EXPECT_EQ(readsFor(5 * kDictzipChunk, kDictzipChunk), 1);
  // The chunks leave the store with the last copy of the reader.
  EXPECT_GT(store.count(), 0);
  zip.reset();
  EXPECT_EQ(store.count(), 0);
}

TEST(DictZip, RandomReadsMatchDictunzip) {
  const std::filesystem::path packed = "/usr/share/dictd/freedict-eng-deu.dict.dz";
  testing::TempDir dir;
  ASSERT_EQ(testing::runTool({"dictunzip", "-c", packed.string()}, std::nullopt, {},
                             dir / "plain").exitCode,
            0);
  const Bytes plain = testing::readBytes(dir / "plain");
  const auto zip = DictZip::open(FileByteSource::open(packed));
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->uncompressedSize(), static_cast<std::int64_t>(plain.size()));
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 10'000; ++i) {
    const std::int64_t offset = rng() % plain.size();
    // The modulus is the remaining length plus one, up to 9000: ten bytes before the end it is 11,
    // giving sizes 0 to 10. Empty reads and reads that stop exactly at the end are thus included,
    // and none goes past it.
    const std::int64_t size = rng() % std::min<std::int64_t>(9000, plain.size() - offset + 1);
    ASSERT_EQ(zip->read(offset, size), slice(plain, offset, size)) << offset << "+" << size;
  }
}

TEST(DictZip, OpensWithAFileNameField) {
  const std::filesystem::path packed = "/usr/share/dictd/gcide.dict.dz";
  const auto zip = DictZip::open(FileByteSource::open(packed));
  ASSERT_TRUE(zip);
  for (const auto& [offset, size] : {std::pair{0, 300}, std::pair{5'000'000, 4000}}) {
    // The tool's -e takes a size, not an end offset, so both numbers go over unchanged.
    const auto tool = testing::runTool({"dictunzip", "-c", "-s", std::to_string(offset), "-e",
                                        std::to_string(size), packed.string()});
    ASSERT_EQ(tool.exitCode, 0);
    EXPECT_EQ(zip->read(offset, size), bytesOf(tool.output));
  }
}

TEST_F(SmallDictzip, DataStoresPickTheRightFile) {
  // Packs the same text with ordinary gzip, which has no chunk table. Such a file is still
  // expected to open, but as a plain store that serves the inflated text.
  const Bytes gz = [&] {
    testing::writeBytes(dir_ / "g.txt", text_);
    testing::runTool({"gzip", (dir_ / "g.txt").string()});
    return testing::readBytes(dir_ / "g.txt.gz");
  }();
  const Bytes plainText = bytesOf("plain dictionary text\n");
  struct Case {
    const char* what;
    std::optional<Bytes> dict, dictDz;
    std::optional<DictDataStore::Kind> kind;
    Bytes firstBytes;
  } cases[] = {
      {"plain only", plainText, std::nullopt, DictDataStore::Kind::plain, plainText},
      {"both: plain wins", plainText, packed_, DictDataStore::Kind::plain, plainText},
      {"dictzip", std::nullopt, packed_, DictDataStore::Kind::dictzip, slice(text_, 0, 22)},
      {"ordinary gzip", std::nullopt, gz, DictDataStore::Kind::plain, slice(text_, 0, 22)},
      {"damaged gzip", std::nullopt, Bytes(gz.begin(), gz.begin() + 100), std::nullopt, {}},
      {"neither", std::nullopt, std::nullopt, std::nullopt, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new base name for each case keeps the files of earlier cases from being picked up.
    const auto base = dir_ / ("case" + std::to_string(n++));
    if (c.dict) testing::writeBytes(base.string() + ".dict", *c.dict);
    if (c.dictDz) testing::writeBytes(base.string() + ".dict.dz", *c.dictDz);
    const auto store = DictDataStore::openDictBase(base);
    ASSERT_EQ(store.has_value(), c.kind.has_value()) << c.what;
    if (!store) continue;
    EXPECT_EQ(store->kind(), *c.kind) << c.what;
    // 22 is the full length of plainText, newline included, so the plain cases compare the whole
    // file.
    EXPECT_EQ(store->bytes(0, 22), c.firstBytes) << c.what;
  }
}

TEST_F(SmallDictzip, DataStoreRanges) {
  testing::writeBytes(dir_ / "p.dict", text_);
  const auto plain = DictDataStore::openDictBase(dir_ / "p");
  const auto zipped = DictDataStore::openDictBase(dir_ / "small");
  ASSERT_TRUE(plain && zipped);
  const auto size = static_cast<std::int64_t>(text_.size());
  for (const auto* store : {&*plain, &*zipped}) {
    EXPECT_EQ(store->bytes(size - 7, 7), slice(text_, size - 7, 7));
    EXPECT_EQ(store->bytes(size - 7, 8), std::nullopt);
    EXPECT_EQ(store->bytes(-1, 8), std::nullopt);
    // Offset plus size would overflow a signed 64-bit integer here; the answer must still be a
    // refusal.
    EXPECT_EQ(store->bytes(INT64_MAX, 8), std::nullopt);
  }
  // The two kinds differ on an empty range: the plain store answers nothing, the dictzip store an
  // empty block. Callers cannot treat std::nullopt for size 0 alike in both.
  EXPECT_EQ(plain->bytes(3, 0), std::nullopt);
  EXPECT_EQ(zipped->bytes(3, 0), Bytes{});
}

}  // namespace
}  // namespace tarnwick::codec
