/*
 * Checks how BglFile turns bytes into typed blocks, at its three ways in: scanBlocks on a bare
 * block stream, parse on a whole file in memory, and open on a path. Whole files come from
 * BglWriter and are then damaged at chosen bytes, while the streams for the length codes are
 * spelled out by hand and so do not depend on the writer. The helpers copy each block out of the
 * walk, so that the tests can compare after it has ended.
 */
#include "formats/babylon/bgl_file.h"

#include <gtest/gtest.h>

#include "bgl_writer.h"
#include "formats/babylon/babylon_error.h"
#include "temp_dir.h"

namespace tarnwick::babylon {
namespace {

using testing::BglBytes;
using testing::BglWriter;

struct CutBlock {
  int type;
  BglBytes data;
};

// Runs the block walk alone, with no header and no gzip member around the stream.
std::vector<CutBlock> cut(const BglBytes& stream) {
  std::vector<CutBlock> blocks;
  BglFile::scanBlocks(codec::ByteView(stream), [&](const BglFile::Block& block) {
    blocks.push_back({block.type, BglBytes(block.data.begin(), block.data.end())});
  });
  return blocks;
}

std::vector<CutBlock> blocksOf(const BglFile& file) {
  std::vector<CutBlock> blocks;
  file.forEachBlock([&](const BglFile::Block& block) {
    blocks.push_back({block.type, BglBytes(block.data.begin(), block.data.end())});
  });
  // The count the file reports must agree with what the walk delivers, so each test that uses this
  // helper checks both.
  EXPECT_EQ(blocks.size(), file.blockCount());
  return blocks;
}

// Parsing and walking share one try block, so a fault counts the same whichever of the two steps
// reports it. The final return only satisfies the signature; the test has already failed by then.
BabylonError::Kind failureOf(const BglBytes& file) {
  try {
    BglFile::parse(codec::ByteView(file)).forEachBlock([](const BglFile::Block&) {});
  } catch (const BabylonError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return BabylonError::Kind::noEntries;
}

// Overwrites the big-endian gzip offset in bytes 4 and 5. It works on its own copy, so the
// caller's good file stays usable; the file must hold at least 6 bytes.
BglBytes withOffset(BglBytes file, std::uint16_t offset) {
  file[4] = static_cast<std::uint8_t>(offset >> 8);
  file[5] = static_cast<std::uint8_t>(offset);
  return file;
}

TEST(BglFile, RefusesBadHeaders) {
  const BglBytes good = BglWriter().entry(testing::bglBytes("a"), testing::bglBytes("b")).file();
  BglBytes truncatedGzip = good;
  // The gzip trailer takes 8 bytes, so cutting 12 also removes 4 bytes of deflate data. Damage to
  // the trailer alone would not do, as IgnoresTheGzipTrailer shows.
  truncatedGzip.resize(good.size() - 12);
  BglBytes corruptGzip = good;
  // Without filler the member starts at byte 6, so these two bytes are the gzip magic 1F 8B; the
  // second one is broken.
  corruptGzip[6] = 0x1F;
  corruptGzip[7] = 0x00;
  struct Case {
    const char* name;
    BglBytes file;
    BabylonError::Kind kind;
  } cases[] = {
      {"empty file", {}, BabylonError::Kind::badHeader},
      {"three bytes", {0x12, 0x34, 0x00}, BabylonError::Kind::badHeader},
      {"six bytes, good signature", {0x12, 0x34, 0x00, 0x01, 0x00, 0x06}, BabylonError::Kind::badHeader},
      {"signature below", BglWriter().file(0x12340000), BabylonError::Kind::badHeader},
      {"signature above", BglWriter().file(0x12340003), BabylonError::Kind::badHeader},
      {"gzip offset 5", withOffset(good, 5), BabylonError::Kind::badHeader},
      {"gzip offset at the end", withOffset(good, static_cast<std::uint16_t>(good.size())), BabylonError::Kind::badHeader},
      {"gzip magic broken", corruptGzip, BabylonError::Kind::decompressionFailed},
      {"gzip member cut short", truncatedGzip, BabylonError::Kind::decompressionFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.file), c.kind) << c.name;
}

TEST(BglFile, BothSignaturesOpenAndFillerIsIgnored) {
  BglWriter writer;
  writer.entry(testing::bglBytes("word"), testing::bglBytes("text"));
  for (const auto signature : {0x12340001u, 0x12340002u}) {
    // Forty filler bytes move the gzip offset from 6 to 46. The temporary file bytes live until
    // the full expression ends, so they outlast the walk inside blocksOf.
    const auto blocks = blocksOf(BglFile::parse(codec::ByteView(writer.file(signature, BglBytes(40, 0xEE)))));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, 1);
    EXPECT_EQ(blocks[0].data, (BglBytes{4, 'w', 'o', 'r', 'd', 0, 4, 't', 'e', 'x', 't'}));
  }
}

TEST(BglFile, IgnoresTheGzipTrailer) {
  BglBytes file = BglWriter().entry(testing::bglBytes("word"), testing::bglBytes("text")).file();
  // Flipping all bits changes every trailer byte, so neither value can still match.
  for (std::size_t i = file.size() - 8; i < file.size(); ++i) file[i] ^= 0xFF;  // CRC-32 and size
  EXPECT_EQ(BglFile::parse(codec::ByteView(file)).blockCount(), 1u);
}

// A high nibble of 4 or more holds the length plus 4: 0xF1 means 15 - 4 = 11 bytes. A high nibble
// of 0 to 3 means one to four big-endian length bytes follow: 0x13 01 00 reads two and gives 256.
TEST(BglFile, CutsBlocksByTheirLengthCodes) {
  struct Case {
    const char* name;
    BglBytes stream;
    std::vector<std::pair<int, std::size_t>> blocks;  // type, payload size
  } cases[] = {
      {"empty stream", {}, {}},
      {"0x40: empty type 0", {0x40}, {{0, 0}}},
      {"0xF1: type 1 with 11 bytes", [] {
         BglBytes s{0xF1};
         s.resize(12, 'x');
         return s;
       }(), {{1, 11}}},
      {"0x03: one length byte", {0x03, 0x02, 'a', 'b'}, {{3, 2}}},
      {"0x13 01 00: 256 bytes", [] {
         BglBytes s{0x13, 0x01, 0x00};
         s.resize(3 + 256, 'y');
         return s;
       }(), {{3, 256}}},
      {"0x33: four length bytes", {0x33, 0x00, 0x00, 0x00, 0x01, 'z'}, {{3, 1}}},
      {"every type is kept", {0x44, 0x4F, 0x52, 'q', 0x40}, {{4, 0}, {15, 0}, {2, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const auto blocks = cut(c.stream);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(blocks.size(), c.blocks.size()) << c.name;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].type, c.blocks[i].first) << c.name;
      EXPECT_EQ(blocks[i].data.size(), c.blocks[i].second) << c.name;
    }
  }
}

// The first two streams begin with 0x41, a complete empty block, so a good block ahead of the
// broken one does not save the stream.
TEST(BglFile, ABlockRunningPastTheEndFailsTheWholeFile) {
  const BglBytes cases[] = {
      {0x41, 0x33, 0x00, 0x00},        // length bytes cut off
      {0x41, 0x03, 0x03, 'a', 'b'},    // payload one byte short
      {0x13, 0xFF, 0xFF},              // 65535 announced, none there
  };
  for (const auto& stream : cases) {
    try {
      cut(stream);
      ADD_FAILURE() << "accepted a block past the end";
    } catch (const BabylonError& error) {
      EXPECT_EQ(error, BabylonError::badHeader());
    }
  }
}

TEST(BglFile, AMissingFileIsNotReadable) {
  testing::TempDir dir;
  // The second path is an existing directory, which has to give the same error as a missing file.
  for (const auto& path : {dir / "missing.bgl", dir.path()}) {
    try {
      BglFile::open(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const BabylonError& error) {
      EXPECT_EQ(error, BabylonError::fileNotReadable(path));
    }
  }
}

}  // namespace
}  // namespace tarnwick::babylon
