/*
 * Builds keyword index files and checks how AppleKeyText turns them into addresses with a group of
 * words each, or into nullopt when the data cannot be used. Items become records, keyText joins
 * the records into a file, and the reader takes that file together with an AppleProps value. The
 * props must describe the layout the bytes were built in: compressed or plain, with or without a
 * first address part, and the size of the fixed fields.
 */
#include "formats/apple/apple_key_text.h"

#include <gtest/gtest.h>

#include "apple_bundle_writer.h"
#include "files.h"
#include "temp_dir.h"

namespace tarnwick::apple {
namespace {

using AppleKeyText::Address;
using testing::apple::Bytes;
using testing::apple::compressedChain;
using testing::apple::heapFile;
using testing::apple::keywordItem;
using testing::apple::keywordRecord;
using Words = std::vector<std::string>;

// Copies the words out for comparison. Begin and end come from two wordsOf calls, which works only
// while both refer to the same storage.
std::vector<Words> groups(const AppleKeyText::Result& r) {
  std::vector<Words> out;
  for (std::size_t i = 0; i < r.size(); ++i) out.emplace_back(r.wordsOf(i).begin(), r.wordsOf(i).end());
  return out;
}

// A KeyText file holding the given records, plain or as a compressed chain.
Bytes keyText(const std::vector<Bytes>& records, bool compressed) {
  if (compressed) return heapFile(compressedChain(records, 32, true), true);
  Bytes content;
  for (const Bytes& r : records) content.insert(content.end(), r.begin(), r.end());
  return heapFile(content, false);
}

// The rank sits in bits 1 to 4 of the first byte, hence the shift: rank 3 is stored as 0x06. Rank
// 16 would set bit 5, which does not count.
Bytes rankField(int rank) { return Bytes{static_cast<std::uint8_t>(rank << 1), 0}; }

TEST(AppleKeyTextTest, WorkedExample) {
  // The length 0x12 counts the 18 bytes after its own four. The one item is 0x0C bytes long: four
  // for the address 0x10, two for the text length 6, and six for cat in little-endian UTF-16.
  const Bytes record = {0x12, 0, 0, 0,    0x01, 0,   0, 0,   0x0C, 0,   0x10,
                        0,    0, 0, 0x06, 0,    'c', 0, 'a', 0,    't', 0};
  const auto r = AppleKeyText::indexBytes(keyText({record}, true), AppleProps{true, false, 0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->addresses, std::vector<Address>{(Address{0, 16})});
  EXPECT_EQ(groups(*r), std::vector<Words>{{"cat"}});
}

TEST(AppleKeyTextTest, GroupsByAddressRankedThenInReadingOrder) {
  for (const bool compressed : {false, true}) {
    const AppleProps props{compressed, true, 2};
    // Address 100, 16 gathers B, A, C and B again over both records. A and C share rank 3 and keep
    // reading order; B follows with rank 0 and counts once. The item at 99 has only empty words,
    // so its address is left out.
    const std::vector<Bytes> records = {
        keywordRecord(
            {keywordItem(16, {100}, rankField(0), {"B"}), keywordItem(16, {100}, rankField(3), {"A"}),
             keywordItem(40, {100}, rankField(1), {"", "cat"}), keywordItem(16, {200}, rankField(0), {"x"})},
            compressed),
        keywordRecord(
            {keywordItem(16, {100}, rankField(3), {"C"}), keywordItem(16, {100}, rankField(0), {"B"}),
             keywordItem(99, {100}, rankField(0), {"", ""})},
            compressed),
    };
    const auto r = AppleKeyText::indexBytes(keyText(records, compressed), props);
    ASSERT_TRUE(r) << compressed;
    EXPECT_EQ(r->addresses, (std::vector<Address>{{100, 16}, {100, 40}, {200, 16}}));
    EXPECT_EQ(groups(*r), (std::vector<Words>{{"A", "C", "B"}, {"cat"}, {"x"}}));
  }
}

TEST(AppleKeyTextTest, RankComesFromTwoFixedBytesOnly) {
  struct Case {
    int fixedSize;
    Bytes fixed;
    Words expected;  // "lo" read first, "hi" second
  };
  const Case cases[] = {
      {2, {0x1E, 0}, {"hi", "lo"}},        // rank 15 beats 0
      {2, {0x20, 0}, {"lo", "hi"}},        // bit 5 does not count: equal ranks
      {4, {0x1E, 0, 0, 0}, {"lo", "hi"}},  // four bytes: every rank 0
  };
  for (const Case& c : cases) {
    const Bytes low(static_cast<std::size_t>(c.fixedSize), 0);
    const Bytes record =
        keywordRecord({keywordItem(8, {}, low, {"lo"}), keywordItem(8, {}, c.fixed, {"hi"})}, false);
    const auto r = AppleKeyText::indexBytes(keyText({record}, false), AppleProps{false, false, c.fixedSize});
    ASSERT_TRUE(r);
    EXPECT_EQ(groups(*r), std::vector<Words>{c.expected}) << c.fixedSize;
  }
}

TEST(AppleKeyTextTest, CanonicallyEquivalentWordsCountOnce) {
  // The first word has é as one code point, the second as e plus U+0301. Unicode treats them as
  // the same text, so one remains, while plain cafe stays separate.
  const Bytes record =
      keywordRecord({keywordItem(8, {}, {}, {"caf\xC3\xA9"}), keywordItem(8, {}, {}, {"cafe\xCC\x81"}),
                     keywordItem(8, {}, {}, {"cafe"})},
                    false);
  const auto r = AppleKeyText::indexBytes(keyText({record}, false), AppleProps{});
  ASSERT_TRUE(r);
  EXPECT_EQ(groups(*r), (std::vector<Words>{{"caf\xC3\xA9", "cafe"}}));
}

TEST(AppleKeyTextTest, ZeroLengthsAndEmptyRecordsAreSkipped) {
  Bytes record = keywordRecord({keywordItem(8, {}, {}, {"cat"})}, false);
  // Two zero item lengths before the item: the record grows by four bytes.
  record.insert(record.begin() + 12, {0, 0, 0, 0});
  // The item count stays 1, so the zero lengths must not use it up; otherwise cat would not be
  // reached.
  record[0] = static_cast<std::uint8_t>(record[0] + 4);
  Bytes empty = keywordRecord({}, false);  // no items, two bytes of padding
  empty.insert(empty.end(), {0, 0});
  empty[0] = static_cast<std::uint8_t>(empty[0] + 2);
  const auto r = AppleKeyText::indexBytes(keyText({empty, record}, false), AppleProps{});
  ASSERT_TRUE(r);
  EXPECT_EQ(groups(*r), std::vector<Words>{{"cat"}});
}

TEST(AppleKeyTextTest, OneMalformedPieceDiscardsTheIndex) {
  const Bytes good = keywordRecord({keywordItem(8, {}, {}, {"cat"})}, false);
  // Each case puts an intact record before the damaged copy, so nullopt shows that the good one is
  // not kept either.
  auto mutated = [&](auto change) {
    Bytes r = good;
    change(r);
    return keyText({good, r}, false);
  };
  // In the intact record the item count is at byte 8, the item length at 12, the text length at 18
  // and the text at 20. A text length of 5 still lies inside the item, so only its oddness is
  // wrong; 0xDC00 is a low surrogate with no high one before it.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"odd field length", mutated([](Bytes& r) { r[18] = 5; })},
      {"field past the item", mutated([](Bytes& r) { r[18] = 40; })},
      {"item past the record", mutated([](Bytes& r) { r[12] = 200; })},
      {"record length too small", mutated([](Bytes& r) { r[0] = 8; })},
      {"record past the end", mutated([](Bytes& r) {
         r[0] = 0xF0;
         r[2] = 0x7F;
       })},
      {"invalid UTF-16", mutated([](Bytes& r) {
         r[20] = 0x00;
         r[21] = 0xDC;
       })},
      {"item count above the items", mutated([](Bytes& r) { r[8] = 3; })},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(AppleKeyText::indexBytes(file, AppleProps{}), std::nullopt) << name;
  }
  // A well-formed record whose only word is empty also gives nullopt, not an empty result.
  const Bytes noKeyword = keywordRecord({keywordItem(8, {}, {}, {""})}, false);
  EXPECT_EQ(AppleKeyText::indexBytes(keyText({noKeyword}, false), AppleProps{}), std::nullopt)
      << "no keyword";
  EXPECT_EQ(AppleKeyText::indexBytes(keyText({good}, false), AppleProps{false, false, 64}), std::nullopt)
      << "fixed fields past the item";
}

TEST(AppleKeyTextTest, ReadsAFileAndRefusesAMissingOne) {
  testing::TempDir dir;
  testing::writeBytes(dir / "KeyText.data",
                      keyText({keywordRecord({keywordItem(8, {}, {}, {"cat"})}, true)}, true));
  EXPECT_TRUE(AppleKeyText::index(dir / "KeyText.data", AppleProps{true, false, 0}));
  EXPECT_EQ(AppleKeyText::index(dir / "missing", AppleProps{}), std::nullopt);
  EXPECT_EQ(AppleKeyText::index(dir.path(), AppleProps{}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::apple
