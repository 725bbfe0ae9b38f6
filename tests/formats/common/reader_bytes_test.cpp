/*
 * Checks a cursor over bytes: the values it reads in either byte order, where it stands after a
 * read that fails, and that a copy moves on its own.
 */
#include "formats/common/reader_bytes.h"

#include <gtest/gtest.h>

namespace tarnwick::common {
namespace {

TEST(ReaderBytes, NumbersInBothOrders) {
  ReaderBytes big(codec::Bytes{0x01, 0x02});
  // The flag selects little-endian: 01 02 is 1*256 + 2 = 258 without it and 2*256 + 1 = 513 with
  // it.
  EXPECT_EQ(big.number(2, false), 258);
  ReaderBytes little(codec::Bytes{0x01, 0x02});
  EXPECT_EQ(little.number(2, true), 513);
  ReaderBytes five(codec::Bytes(5, 0xFF));
  EXPECT_EQ(five.number(6, false), std::nullopt);
  EXPECT_EQ(five.number(0, false), std::nullopt);
  EXPECT_EQ(five.position(), 0);
  // The refused reads consumed nothing, so all five bytes are still there and give 2^40 - 1.
  EXPECT_EQ(five.number(5, false), 1099511627775);
  EXPECT_EQ(five.number(1, false), std::nullopt);
}

TEST(ReaderBytes, ShortReadsLeaveTheCursorWhereTheContractSays) {
  ReaderBytes field(codec::Bytes{0x05, 0x41, 0x42});
  // The prefix promises five bytes and two remain. Unlike number and take, a failed field has
  // already consumed its prefix.
  EXPECT_EQ(field.field(1, false), std::nullopt);
  EXPECT_EQ(field.position(), 1);  // after the length prefix

  ReaderBytes take(codec::Bytes{1, 2, 3});
  EXPECT_EQ(take.take(-1), std::nullopt);
  EXPECT_EQ(take.take(4), std::nullopt);
  EXPECT_EQ(take.position(), 0);
  EXPECT_EQ(take.take(0), codec::Bytes{});
  EXPECT_EQ(take.take(3), (codec::Bytes{1, 2, 3}));
  EXPECT_EQ(take.remaining(), 0);

  ReaderBytes ok(codec::Bytes{0x00, 0x02, 'h', 'i', 0x7F});
  EXPECT_EQ(ok.field(2, false), (codec::Bytes{'h', 'i'}));
  EXPECT_EQ(ok.number(1, true), 0x7F);
}

TEST(ReaderBytes, CopiesAdvanceIndependently) {
  const std::uint8_t raw[] = {9, 8, 7};
  ReaderBytes a{codec::ByteView(raw)};
  ASSERT_EQ(a.number(1, false), 9);
  ReaderBytes b = a;
  EXPECT_EQ(b.number(1, false), 8);
  EXPECT_EQ(a.number(1, false), 8);
}

}  // namespace
}  // namespace tarnwick::common
