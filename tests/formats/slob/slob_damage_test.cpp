// Damage in a Slob file's bins is told as damage: a text item whose bin is cut, does not decode or
// whose length claims more than its bin can hold is an article that says it is damaged — neither
// "no entry" nor "too large to show" — and the other bins answer as before. An honest large item
// of very compressible text is still too large to show, with its true size.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "dict/shown_entries.h"
#include "files.h"
#include "formats/slob/slob_dictionary.h"
#include "slob_writer.h"
#include "temp_dir.h"

namespace tarnwick::slob {
namespace {

using testing::putBE;
using testing::SlobContents;
using testing::SlobLayout;
using testing::writeSlob;

const dict::EntryMarkup kDamagedArticle = dict::EntryMarkup::unavailable(std::string(dict::kDamagedArticleReason));

// "apple" alone in bin 0, "banana" in bin 1.
SlobContents twoBins(const std::string& compression) {
  SlobContents contents;
  contents.compression = compression;
  contents.tags = {{"label", "Fruit"}};
  contents.bins = {{{0, "<b>apple</b>, a round fruit of a tree of the rose family"}}, {{0, "<i>banana</i>"}}};
  contents.refs = {{"apple", 0, 0, ""}, {"banana", 1, 0, ""}};
  return contents;
}

class SlobDamageTest : public ::testing::Test {
 protected:
  std::shared_ptr<const SlobDictionary> open(const codec::Bytes& bytes, const std::string& name) {
    tarnwick::testing::writeBytes(dir_.path() / name, bytes);
    return SlobDictionary::open(dir_.path() / name);
  }
  tarnwick::testing::TempDir dir_;
};

// Where bin 0's compressed block and its length field are.
struct Block {
  std::uint64_t lengthField = 0;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};
Block blockOf(const codec::Bytes& bytes, const SlobLayout& at) {
  Block block;
  block.lengthField = at.binHeaders[0] + 4 + 1;  // one item, one type byte
  block.start = block.lengthField + 4;
  for (int i = 0; i < 4; ++i) block.length = (block.length << 8) | bytes[block.lengthField + i];
  return block;
}

TEST_F(SlobDamageTest, ADamagedBinGivesADamagedArticleNotNoEntry) {
  struct Case {
    std::string name;
    std::string compression;
    std::function<void(codec::Bytes&, const Block&)> damage;
  };
  const std::vector<Case> cases = {
      {"zlib cut", "zlib", [](codec::Bytes& b, const Block& k) { putBE(b, k.lengthField, 4, 4); }},
      // The first DEFLATE block header (after the 2-byte zlib header): final, of the reserved type.
      {"zlib bad block type", "zlib", [](codec::Bytes& b, const Block& k) { b[k.start + 2] = 0x07; }},
      {"lzma2 cut", "lzma2", [](codec::Bytes& b, const Block& k) { putBE(b, k.lengthField, k.length / 2, 4); }},
      {"lzma2 bad control byte", "lzma2", [](codec::Bytes& b, const Block& k) { b[k.start] = 0x05; }},
      // The chunk's unpacked size says more than its packed bytes decode to.
      {"lzma2 flipped size", "lzma2", [](codec::Bytes& b, const Block& k) { b[k.start + 2] ^= 0x40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlobLayout at;
    codec::Bytes bytes = writeSlob(twoBins(c.compression), &at);
    c.damage(bytes, blockOf(bytes, at));
    const auto slob = open(bytes, "damaged.slob");
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto found = slob->lookupExact("apple");
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].markup, kDamagedArticle);
      EXPECT_EQ(found[0].headwords, std::vector<std::string>{"apple"});
      EXPECT_EQ(found[0].sourceTitle, "Fruit");
    }
    EXPECT_EQ(slob->lookupExact("banana").at(0).markup, dict::EntryMarkup::html("<i>banana</i>"));
  }
}

// Every single flipped byte of a compressed bin: the word is still answered, with its article or
// as damaged (never left out, never "too large"), and some flips are found damaged.
TEST_F(SlobDamageTest, EveryFlippedByteOfABinStillAnswersTheWord) {
  for (const std::string compression : {"zlib", "lzma2"}) {
    SCOPED_TRACE(compression);
    SlobLayout at;
    const codec::Bytes good = writeSlob(twoBins(compression), &at);
    const Block block = blockOf(good, at);
    int damaged = 0;
    for (std::uint64_t pos = block.start; pos < block.start + block.length; ++pos) {
      codec::Bytes bytes = good;
      bytes[pos] ^= 0xFF;
      const auto found = open(bytes, "flipped.slob")->lookupExact("apple");
      ASSERT_EQ(found.size(), 1u) << "byte " << pos - block.start;
      if (found[0].markup == kDamagedArticle) {
        ++damaged;
      } else {
        EXPECT_TRUE(std::holds_alternative<dict::EntryMarkup::Html>(found[0].markup.body()))
            << "byte " << pos - block.start;
      }
    }
    EXPECT_GT(damaged, 0);
  }
}

// An item length of 200 MiB in a file of a few hundred bytes is damage in every compression; an
// honest item of 2 MiB of one letter (about a thousand times smaller in zlib) is too large to show.
TEST_F(SlobDamageTest, SizeClaimsAreCheckedAgainstTheirBin) {
  constexpr std::uint32_t kClaim = 200u << 20;
  constexpr std::uint64_t kHonest = (std::uint64_t{2} << 20) + 3;
  for (const std::string compression : {"", "zlib", "lzma2"}) {
    SCOPED_TRACE(compression);
    SlobContents contents = twoBins(compression);
    contents.bins[0][0].claimedLength = kClaim;
    contents.bins[1][0].content = std::string(kHonest, 'x');
    const auto slob = open(writeSlob(contents), "claim-" + compression + ".slob");
    const auto claimed = slob->lookupExact("apple");
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed[0].markup, kDamagedArticle);
    const auto honest = slob->lookupExact("banana");
    ASSERT_EQ(honest.size(), 1u);
    EXPECT_EQ(honest[0].markup, dict::EntryMarkup::unavailable(dict::tooLargeReason(kHonest)));
  }
}

}  // namespace
}  // namespace tarnwick::slob
