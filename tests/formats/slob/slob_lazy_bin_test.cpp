// Items read from bins decoded only as far as the item: any order, what the cache keeps, damage
// past the item, and the whole bin still there for whoever asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "formats/slob/slob_dictionary.h"
#include "slob_writer.h"
#include "temp_dir.h"

namespace tarnwick::slob {
namespace {

using tarnwick::testing::TempDir;
using testing::SlobContents;
using testing::SlobLayout;
using testing::writeSlob;

// One bin holds 40 × 20,000 = 800,000 bytes of item text, so the word file must be at least that
// long for the items to be full-sized.
constexpr std::uint32_t kItems = 40;
constexpr std::size_t kItemSize = 20'000;

// 40 items of real text, 20,000 bytes each, in one bin; item i has the key "w<100 + i>".
std::vector<std::string> itemTexts() {
  // The static keeps the file's text after the first call; each call still cuts a new list from
  // it.
  static const std::string text = tarnwick::testing::readText("/usr/share/wordnet/data.noun");
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < kItems; ++i) items.push_back(text.substr(i * kItemSize, kItemSize));
  return items;
}

// Ref i points at item i of bin 0, and type 0 is the single "text/plain" entry.
SlobContents oneBin(const std::string& compression) {
  SlobContents contents;
  contents.compression = compression;
  contents.contentTypes = {"text/plain"};
  contents.bins.emplace_back();
  for (std::uint32_t i = 0; i < kItems; ++i) {
    contents.bins[0].push_back({0, itemTexts()[i]});
    contents.refs.push_back({"w" + std::to_string(100 + i), 0, static_cast<std::uint16_t>(i), ""});
  }
  return contents;
}

// A failed look-up gives nullopt, which is unequal to any expected text, so EXPECT_EQ fails on it
// and EXPECT_NE accepts it.
std::optional<std::string> itemText(const SlobDictionary& slob, std::uint32_t i) {
  const auto resource = slob.resourceForPath("w" + std::to_string(100 + i));
  if (!resource) return std::nullopt;
  return std::string(resource->data.begin(), resource->data.end());
}

// The dictionaries use store_ through a raw pointer; they are locals of the test bodies, so they
// are gone before the fixture's members are destroyed.
class SlobLazyBinTest : public ::testing::Test {
 protected:
  std::shared_ptr<const SlobDictionary> open(const codec::Bytes& bytes) {
    tarnwick::testing::writeBytes(dir_ / "lazy.slob", bytes);
    dict::OpenContext context;
    context.blocks = &store_;
    return SlobDictionary::open(dir_ / "lazy.slob", context);
  }
  codec::BlockStore store_;
  TempDir dir_;
};

TEST_F(SlobLazyBinTest, ItemsReadInAnyOrderFromAPartlyDecodedBin) {
  const std::vector<std::string> texts = itemTexts();
  // Each item costs a 4-byte offset, a 4-byte length and its text: 40 × 20,008 = 800,320 bytes
  // decoded.
  const std::uint64_t wholeSize = kItems * (4 + 4 + kItemSize);
  for (const std::string compression : {"", "zlib"}) {
    SCOPED_TRACE(compression);
    const auto slob = open(writeSlob(oneBin(compression)));
    EXPECT_EQ(itemText(*slob, 0), texts[0]);
    // Decoding the whole bin for item 0 would put 800,320 bytes in the store; the limit here is
    // 400,160.
    EXPECT_LT(store_.bytes(), wholeSize / 2);

    // Item 20's body starts at 160 + 20 × 20,004 = 400,240, so this read jumps well past item 0.
    // The shuffled pass then goes both backwards and forwards.
    EXPECT_EQ(itemText(*slob, 20), texts[20]);
    std::vector<std::uint32_t> order(kItems);
    for (std::uint32_t i = 0; i < kItems; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (const std::uint32_t i : order) EXPECT_EQ(itemText(*slob, i), texts[i]) << i;

    const auto bin = slob->bin(0);
    ASSERT_TRUE(bin.has_value());
    EXPECT_EQ((*bin)->size(), wholeSize);
  }
}

TEST_F(SlobLazyBinTest, DamagePastAnItemLeavesItReadable) {
  const std::vector<std::string> texts = itemTexts();
  SlobLayout at;
  codec::Bytes bytes = writeSlob(oneBin("zlib"), &at);
  // The compressed block follows the item count, the type ids and its 4-byte length.
  const std::uint64_t lengthPos = at.binHeaders[0] + 4 + kItems;
  std::uint64_t length = 0;
  // The length is stored big-endian, so each step shifts the earlier bytes up by eight bits.
  for (int k = 0; k < 4; ++k) length = (length << 8) | bytes[lengthPos + k];
  const std::uint64_t blockEnd = lengthPos + 4 + length;
  // XOR with a non-zero value changes each of these 200 bytes. The last 200 bytes of the block
  // stay intact, so the damage lies inside the compressed data, near its end.
  for (std::uint64_t pos = blockEnd - 400; pos < blockEnd - 200; ++pos) bytes[pos] ^= 0x55;
  const auto slob = open(bytes);
  EXPECT_EQ(itemText(*slob, 0), texts[0]);
  EXPECT_EQ(itemText(*slob, 1), texts[1]);
  // Passes whether the last item is refused or comes back with other text.
  EXPECT_NE(itemText(*slob, kItems - 1), texts[kItems - 1]);
}

}  // namespace
}  // namespace tarnwick::slob
