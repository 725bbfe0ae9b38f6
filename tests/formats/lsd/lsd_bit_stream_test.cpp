/*
 * Checks the bit reader on short byte arrays, and the helpers that read references, strings and
 * symbol tables through it. The reader takes bits from the top of each byte down and keeps one
 * failure state that later reads see. For that reason most cases build a new stream, and the
 * helpers are checked both for their value and for the state they leave behind.
 */
#include "formats/lsd/lsd_bit_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/lsd/lsd_tools.h"
#include "lsd_writer.h"

namespace tarnwick::lsd {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LSDBitStreamTest, ReadsBitFieldsAcrossByteBoundaries) {
  const Bytes data = {0b1011'0110, 0b1110'0001, 0xAB};
  LSDBitStream s(data);
  EXPECT_EQ(s.read(0), 0u);
  EXPECT_EQ(s.position(), 0);
  EXPECT_EQ(s.read(3), 0b101u);
  // The low five bits of the first byte, then the top three of the second.
  EXPECT_EQ(s.read(8), 0b1'0110'111u);
  EXPECT_EQ(s.bitsLeft(), 13u);
  // Eleven bits are used by now, so aligning drops the last five bits of the second byte and lands
  // on 0xAB.
  s.align();
  EXPECT_EQ(s.readByte(), 0xAB);
  EXPECT_FALSE(s.failed());

  const Bytes wide = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  LSDBitStream w(wide);
  EXPECT_EQ(w.read(4), 0u);
  EXPECT_EQ(w.read(64), 0x1020304050607080u);
  EXPECT_FALSE(w.failed());
}

TEST(LSDBitStreamTest, FailureIsStickyExceptForReadByte) {
  const Bytes data = {0xFF, 0x7E, 0x11, 0x22};
  LSDBitStream s(data);
  // The stream holds 32 bits and a result 64, so this fails; the readByte below still gets the
  // first byte, so nothing was consumed.
  EXPECT_EQ(s.read(65), 0u);
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.read(1), 0u);
  EXPECT_TRUE(s.readSome(1).empty());
  EXPECT_EQ(s.readU32LE(), 0u);
  EXPECT_EQ(s.readByte(), 0xFF);  // still reads, still advances
  EXPECT_EQ(s.readByte(), 0x7E);
  s.seek(0);  // a seek never clears the failure
  // Byte 0 is 0xFF, so the zero comes from the failure and not from the data.
  EXPECT_EQ(s.read(8), 0u);
  EXPECT_TRUE(s.failed());
}

TEST(LSDBitStreamTest, ReadsPastTheEndFail) {
  const Bytes data = {0x01, 0x02};
  {
    LSDBitStream s(data);
    EXPECT_EQ(s.read(17), 0u);
    EXPECT_TRUE(s.failed());
    EXPECT_TRUE(s.ranOut());
  }
  {
    LSDBitStream s(data);
    // Offset 2 is the end of the data: seeking there is allowed and the next read fails, yet moves
    // the position to 3. In the next block the seek to 3 is itself refused and leaves the position
    // at 0.
    s.seek(2);
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(s.readByte(), 0);
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.position(), 3);
  }
  {
    LSDBitStream s(data);
    s.seek(3);
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.position(), 0);
  }
  {
    LSDBitStream s(data);
    EXPECT_EQ(s.readU32LE(), 0u);
    EXPECT_TRUE(s.failed());
  }
  {
    LSDBitStream s(data);
    EXPECT_EQ(s.readSome(2).size(), 2u);
    EXPECT_TRUE(s.readSome(1).empty());
    EXPECT_TRUE(s.failed());
  }
}

TEST(LSDToolsTest, ReadsReferences) {
  struct Case {
    const char* name;
    std::uint64_t bits;
    int width;
    std::int64_t huffmanNumber;
    std::int64_t expected;
    bool fails;
  };
  // After a leading code 3 a full 32-bit number follows, hence the width of 34. Otherwise the two
  // bits are already the top of the reference: for 5, the code 10 and one more bit give 101.
  const Case cases[] = {
      {"full reference whatever the number", (3ull << 32) | 0xDEADBEEF, 34, 1, 0xDEADBEEF, false},
      {"code 3 before a short number", (3ull << 32) | 7, 34, 5, 7, false},
      {"top bits of a 3-bit reference", 0b101, 3, 5, 0b101, false},
      {"top bits of a 10-bit reference", 0b10'1100'1101, 10, 1000, 0b10'1100'1101, false},
      {"two-bit reference", 0b10, 2, 3, 0b10, false},
      {"number below 2", 0b01, 2, 1, 0, true},
  };
  for (const auto& c : cases) {
    testing::lsd::BitWriter w;
    w.put(c.bits, c.width);
    w.put(0, 8);
    LSDBitStream s(w.bytes());
    EXPECT_EQ(readReference(s, c.huffmanNumber), c.expected) << c.name;
    EXPECT_EQ(s.failed(), c.fails) << c.name;
  }
}

TEST(LSDToolsTest, ReadsUnicodeStrings) {
  const Bytes ab = {0x41, 0x00, 0x42, 0x00};
  {
    LSDBitStream s(ab);
    EXPECT_EQ(readUnicodeString(s, 2, false), "AB");
  }
  {
    LSDBitStream s(ab);
    EXPECT_EQ(readUnicodeString(s, 2, true), "\u4100\u4200");
  }
  {
    const Bytes lone = {0x00, 0xD8, 0x41, 0x00};
    LSDBitStream s(lone);
    EXPECT_EQ(readUnicodeString(s, 2, false), "\uFFFDA");
    EXPECT_FALSE(s.failed());
  }
  // Lengths count 16-bit units, so 3 needs six bytes where four exist; the last length is 2^27 +
  // 1.
  for (std::int64_t length : {std::int64_t{3}, std::int64_t{-1}, std::int64_t{134'217'729}}) {
    LSDBitStream s(ab);
    EXPECT_EQ(readUnicodeString(s, length, false), "") << length;
    EXPECT_TRUE(s.failed()) << length;
  }
}

TEST(LSDToolsTest, ReadsSymbolTablesWithinTheirBounds) {
  testing::lsd::BitWriter ok;
  testing::lsd::writeSymbols(ok, {5, 0x10040, 65});
  LSDBitStream s(ok.bytes());
  EXPECT_EQ(readSymbols(s), (std::vector<std::uint32_t>{5, 0x10040, 65}));
  EXPECT_FALSE(s.failed());

  struct Case {
    const char* name;
    std::uint64_t count;
    int width;
    int valueBytes;
  };
  // Eight bytes would hold one 33-bit value, so there the width itself is refused. In the third
  // case 100 values of 8 bits need 100 bytes, and 99 follow.
  const Case bad[] = {
      {"width 0", 1, 0, 8},
      {"width 33", 1, 33, 8},
      {"more values than bits", 100, 8, 99},
      {"count over the cap", 67'108'865, 1, 16},
  };
  for (const auto& c : bad) {
    testing::lsd::BitWriter w;
    w.put(c.count, 32);
    w.put(static_cast<std::uint64_t>(c.width), 8);
    for (int i = 0; i < c.valueBytes; ++i) w.putByte(0xAA);
    LSDBitStream t(w.bytes());
    EXPECT_TRUE(readSymbols(t).empty()) << c.name;
    EXPECT_TRUE(t.failed()) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::lsd
