/*
 * Checks the lowest layer of the format: bounded little-endian numbers, the address range of a
 * heap, the payload of one body section and the joined keyword records. Addresses count from file
 * byte 64, so address 4 is file byte 68. Files are built in memory, some with the writer and some
 * field by field where a length has to be wrong. Input that cannot be read gives nullopt
 * throughout; a keyword chain with one bad record gives nothing at all.
 */
#include "formats/apple/apple_heap.h"

#include <gtest/gtest.h>

#include <string>

#include "apple_bundle_writer.h"

namespace tarnwick::apple {
namespace {

using testing::apple::bodySection;
using testing::apple::Bytes;
using testing::apple::compressedChain;
using testing::apple::heapFile;
using testing::apple::putU32;
using testing::apple::zlibCompress;

codec::MemoryByteSource source(Bytes bytes) { return codec::MemoryByteSource(std::move(bytes)); }

// Writes the three numbers at file bytes 64, 68 and 72 and fills up with zeros. A total below 76
// would cut them off.
Bytes header(std::uint32_t end, std::uint32_t at68, std::uint32_t at72, std::size_t total) {
  Bytes file(64, 0);
  putU32(file, end);
  putU32(file, at68);
  putU32(file, at72);
  file.resize(total, 0);
  return file;
}

TEST(AppleHeapTest, IntegerReadsLittleEndianInsideTheBytes) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  const codec::ByteView v(bytes);
  // Bytes 1 and 2 read as 0x0201, the first byte being the lowest.
  EXPECT_EQ(AppleHeap::integer(v, 0, 2), 0x0201);
  EXPECT_EQ(AppleHeap::integer(v, 1, 4), 0x05040302);
  // Offset 5 is just past the last byte, and four bytes from offset 2 would need a sixth. A
  // negative offset and a width of zero are refused in the same way.
  EXPECT_EQ(AppleHeap::integer(v, 5, 1), std::nullopt);
  EXPECT_EQ(AppleHeap::integer(v, 2, 4), std::nullopt);
  EXPECT_EQ(AppleHeap::integer(v, -1, 1), std::nullopt);
  EXPECT_EQ(AppleHeap::integer(v, 0, 0), std::nullopt);
}

TEST(AppleHeapTest, RangeStartsAfterTheHeaderItFinds) {
  struct Case {
    std::uint32_t end, at68, at72;
    std::size_t total;
    std::optional<HeapRange> expected;
  };
  // A heap end of 100 needs a file of 64 + 100 = 164 bytes. The start moves from 4 to 32 only when
  // 68 holds 0 and 72 holds 0xFFFFFFFF. An end equal to the start, 4 or 32, leaves nothing and
  // gives no range.
  const Case cases[] = {
      {100, 0, 0xFFFFFFFF, 164, HeapRange{32, 100}},  // extended header
      {100, 0, 7, 164, HeapRange{4, 100}},            // 0 at 68 alone is content
      {100, 9, 0xFFFFFFFF, 164, HeapRange{4, 100}},
      {100, 9, 0, 163, std::nullopt},  // heap end one byte past the file
      {4, 9, 0, 164, std::nullopt},    // empty range
      {32, 0, 0xFFFFFFFF, 164, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppleHeap::range(source(header(c.end, c.at68, c.at72, c.total))), c.expected)
        << c.end << " " << c.at68;
  }
  // The file ends inside the number at 68, and its heap end is 0.
  EXPECT_EQ(AppleHeap::range(source(Bytes(70, 0))), std::nullopt);
}

TEST(AppleHeapTest, BodySectionGivesStoredOrInflatedPayload) {
  const std::string text = "<d:entry d:title=\"a\">a</d:entry>";
  for (const bool compressed : {false, true}) {
    const Bytes file = heapFile(bodySection(text, compressed), false);
    const auto payload = AppleHeap::bodySection(source(file), 4, compressed);
    ASSERT_TRUE(payload) << compressed;
    EXPECT_EQ(std::string(payload->begin(), payload->end()), text);
  }
}

TEST(AppleHeapTest, BodySectionRefusesShortAndDamagedSections) {
  // The section length covers the payload length field as well, hence the 4 added. The number of
  // bytes really present is given separately, so that a length can promise more than the file
  // holds.
  auto withPayloadLength = [](std::uint32_t length, std::size_t extra) {
    Bytes content;
    putU32(content, length + 4);
    putU32(content, length);
    content.resize(content.size() + extra, 0x78);
    return heapFile(content, false);
  };
  // A compressed payload begins with a 4-byte number before its stream, and 3 bytes cannot hold
  // it.
  EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(3, 3)), 4, true), std::nullopt);
  for (const std::uint32_t length : {4u, 5u, 6u}) {  // streams of 0 … 2 bytes
    EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(length, length)), 4, true), std::nullopt)
        << length;
  }
  // Promises almost 4 GiB where 16 bytes follow.
  EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(0xFFFFFFF0, 16)), 4, false), std::nullopt);
  EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(40, 40)), 4, true), std::nullopt);  // not DEFLATE
  // An address far behind the file, then one before its start.
  EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(4, 4)), 1 << 20, false), std::nullopt);
  EXPECT_EQ(AppleHeap::bodySection(source(withPayloadLength(4, 4)), -1, false), std::nullopt);
}

// A section or a keyword record that inflates to 40 MiB of one letter from a few kilobytes (past
// 300 times its bytes and 16 MiB) used to be inflated and kept; it is a decompression bomb, read
// as nothing now: the section gives no payload, the keyword chain (all or nothing) no list.
TEST(AppleHeapTest, SectionsAndKeywordsPastWhatTheirBytesHoldAreNothing) {
  const std::string bomb(40u << 20, 'a');
  const Bytes section = bodySection(bomb, true);
  ASSERT_LT(section.size(), 1u << 20);
  EXPECT_EQ(AppleHeap::bodySection(source(heapFile(section, false)), 4, true), std::nullopt);
  // The first record is sound, so this also shows that one oversized record costs the whole list.
  const Bytes chain = compressedChain({Bytes(40, 'x'), Bytes(bomb.begin(), bomb.end())}, 4096, true);
  ASSERT_LT(chain.size(), 1u << 20);
  EXPECT_EQ(AppleHeap::keywords(heapFile(chain, true), true), std::nullopt);
}

TEST(AppleHeapTest, UncompressedKeywordsAreTheHeapContent) {
  // The number at 68 is not 0, so the content starts at address 4. Ten bytes lie behind the heap
  // end.
  Bytes file = header(100, 1, 2, 164 + 10);
  // Each byte holds its own position, so a range shifted by even one byte would not compare equal.
  // The loop also overwrites 68 to 75, but 68 stays nonzero and the header stays the short one.
  for (std::size_t i = 68; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
  const auto keywords = AppleHeap::keywords(file, false);
  ASSERT_TRUE(keywords);
  EXPECT_EQ(*keywords, Bytes(file.begin() + 68, file.begin() + 164));
}

TEST(AppleHeapTest, CompressedChainWalksBlocks) {
  const Bytes a(40, 'a');
  const Bytes b(300, 'b');
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  // Blocks of 1 byte need no padding, while in blocks of 4096 each record leaves most of its block
  // empty. The chain may end with a terminator or simply at the heap end.
  for (const std::uint32_t block : {1u, 16u, 4096u}) {
    for (const bool terminator : {false, true}) {
      const Bytes file = heapFile(compressedChain({a, b}, block, terminator), true);
      EXPECT_EQ(AppleHeap::keywords(file, true), both) << block << terminator;
    }
  }
}

TEST(AppleHeapTest, CompressedChainIsAllOrNothing) {
  const Bytes record(50, 'x');
  const Bytes stream = zlibCompress(record);
  // Builds a chain of one record by hand: block size, record length, inflated length, stream. The
  // record length includes the 4 bytes of the inflated length. padTo sets where the heap content
  // ends.
  auto chain = [&](std::uint32_t block, std::uint32_t declared, std::size_t padTo) {
    Bytes content;
    putU32(content, block);
    putU32(content, static_cast<std::uint32_t>(stream.size() + 4));
    putU32(content, declared);
    content.insert(content.end(), stream.begin(), stream.end());
    content.resize(padTo, 0);
    return heapFile(content, false);
  };
  // The block size takes 4 bytes and the two lengths 8, followed by the stream with no padding.
  const std::size_t exact = 4 + 8 + stream.size();
  // One block of B = exact - 4 holds the record exactly: fine. The same record in a block
  // that the heap end cuts in the middle fails, as does a wrong inflated length.
  EXPECT_EQ(AppleHeap::keywords(chain(static_cast<std::uint32_t>(exact - 4), 50, exact), true), record);
  EXPECT_EQ(AppleHeap::keywords(chain(static_cast<std::uint32_t>(exact + 8), 50, exact), true), std::nullopt);
  EXPECT_EQ(AppleHeap::keywords(chain(1, 51, exact), true), std::nullopt);
  // Blocks of size 0 would never move the walk forward.
  EXPECT_EQ(AppleHeap::keywords(chain(0, 50, exact), true), std::nullopt);

  Bytes damaged = heapFile(compressedChain({record, record}, 16, true), false);
  // 64 header bytes, 4 up to the content, 4 for the block size, 8 for the two lengths and 2 for
  // the zlib header. The second record is intact but is not returned either.
  damaged[64 + 4 + 4 + 8 + 2] = 0xFF;  // the first DEFLATE block header: reserved type
  EXPECT_EQ(AppleHeap::keywords(damaged, true), std::nullopt);
  Bytes absurd = heapFile(compressedChain({record}, 16, true), false);
  // The record length lies behind the block size, at 64 + 4 + 4 = 72. With its three lower bytes
  // set it reads 0x00FFFFFF, far more than the heap holds.
  absurd[64 + 8] = 0xFF, absurd[64 + 9] = 0xFF, absurd[64 + 10] = 0xFF;  // record length ~16 MiB
  EXPECT_EQ(AppleHeap::keywords(absurd, true), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::apple
