#include "codec/lzma2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"

namespace tarnwick::codec {
namespace {

using testutil::wordnetAdverbs;
using testing::runTool;

// Already-compressed bytes, which the LZMA2 encoder stores in uncompressed chunks.
std::string incompressible(std::size_t size) {
  const Bytes bytes = testing::readBytes("/usr/share/dictd/wn.dict.dz");
  return std::string(bytes.begin() + 100'000, bytes.begin() + 100'000 + static_cast<long>(size));
}

// A bare LZMA2 stream as written by `xz --format=raw`.
Bytes rawLzma2(const std::string& input, const std::string& filter = "preset=6") {
  const auto result = runTool({"xz", "-c", "-q", "--format=raw", "--lzma2=" + filter}, std::nullopt, input);
  EXPECT_EQ(result.exitCode, 0);
  return Bytes(result.output.begin(), result.output.end());
}

std::optional<std::string> decodeLzma2(const Bytes& input, std::uint64_t maxOutput = kMaxDecodedBlock) {
  const auto out = Lzma2::Decoder(input, maxOutput).run();
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

// One chunk header of a bare LZMA2 stream, read by the published chunk layout.
struct Chunk {
  std::size_t offset;
  std::uint8_t control;
  std::size_t headerSize;
};

std::vector<Chunk> chunks(const Bytes& s) {
  std::vector<Chunk> found;
  std::size_t pos = 0;
  while (pos < s.size() && s[pos] != 0) {
    const std::uint8_t c = s[pos];
    if (c <= 2) {
      found.push_back({pos, c, 3});
      pos += 3 + ((s[pos + 1] << 8) | s[pos + 2]) + 1;
    } else {
      const std::size_t header = c >= 0xC0 ? 6 : 5;
      found.push_back({pos, c, header});
      pos += header + ((s[pos + 3] << 8) | s[pos + 4]) + 1;
    }
  }
  return found;
}

TEST(Lzma2Test, HandMadeStreams) {
  const struct {
    const char* name;
    Bytes input;
    std::optional<std::string> expected;
  } cases[] = {
      {"end marker alone", {0x00}, ""},
      {"uncompressed chunk", {0x01, 0x00, 0x02, 'a', 'b', 'c', 0x00}, "abc"},
      {"two uncompressed chunks",
       {0x01, 0x00, 0x02, 'a', 'b', 'c', 0x02, 0x00, 0x01, 'd', 'e', 0x00},
       "abcde"},
      {"bytes after the end marker", {0x01, 0x00, 0x00, 'x', 0x00, 0xFF, 0x03}, "x"},
      {"empty input", {}, std::nullopt},
      {"no end marker", {0x01, 0x00, 0x02, 'a', 'b', 'c'}, std::nullopt},
      {"control byte 03", {0x03, 0x00}, std::nullopt},
      {"control byte 7F", {0x7F, 0x00}, std::nullopt},
      {"uncompressed data past the end", {0x01, 0x00, 0x05, 'a', 'b', 'c', 0x00}, std::nullopt},
      {"chunk header cut short", {0x01, 0x00}, std::nullopt},
      {"LZMA chunk header cut short", {0xE0, 0x00, 0x00, 0x00}, std::nullopt},
      {"properties byte 225", {0xE0, 0x00, 0x00, 0x00, 0x04, 225, 0, 0, 0, 0, 0, 0x00}, std::nullopt},
      {"lc 4 with lp 1", {0xE0, 0x00, 0x00, 0x00, 0x04, 4 + 9 * 1, 0, 0, 0, 0, 0, 0x00}, std::nullopt},
      {"packed size 4", {0xE0, 0x00, 0x00, 0x00, 0x03, 0x5D, 0, 0, 0, 0, 0x00}, std::nullopt},
      {"packed data past the end", {0xE0, 0x00, 0x00, 0x00, 0x09, 0x5D, 0, 0, 0, 0, 0, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeLzma2(c.input), c.expected);
  }
}

TEST(Lzma2Test, DecodesStreamsWrittenByXz) {
  const std::string mixed = wordnetAdverbs().substr(0, 60'000) + incompressible(200'000) + wordnetAdverbs();
  const struct {
    const char* name;
    std::string input;
    std::string filter;
  } cases[] = {
      {"text", wordnetAdverbs(), "preset=6"},
      {"text with uncompressed chunks between", mixed, "preset=6"},
      {"incompressible start", incompressible(150'000) + wordnetAdverbs(), "preset=6"},
      {"small dictionary", wordnetAdverbs(), "preset=6,dict=4KiB"},
      {"empty", "", "preset=6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeLzma2(rawLzma2(c.input, c.filter)), c.input);
  }
}

TEST(Lzma2Test, APrefixIsTheStreamsFirstBytes) {
  // LZMA chunks, uncompressed chunks between them, and a dictionary reset (a second stream
  // joined on): a prefix may stop inside any of them.
  const std::string first = wordnetAdverbs().substr(0, 60'000) + incompressible(200'000) + wordnetAdverbs();
  const std::string second = wordnetAdverbs().substr(0, 5'000);
  Bytes stream = rawLzma2(first);
  stream.pop_back();  // its end marker
  const Bytes tail = rawLzma2(second);
  stream.insert(stream.end(), tail.begin(), tail.end());
  const std::string whole = first + second;
  for (const std::uint64_t wanted : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4'097}, std::uint64_t{60'001},
                                     std::uint64_t{262'145}, std::uint64_t{first.size()},
                                     std::uint64_t{first.size() + 17}, std::uint64_t{whole.size() - 1},
                                     std::uint64_t{whole.size()}, std::uint64_t{whole.size() + 1}}) {
    SCOPED_TRACE(wanted);
    const auto out = Lzma2::Decoder(stream, kMaxDecodedBlock).runPrefix(wanted);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::string(out->begin(), out->end()), whole.substr(0, std::min<std::uint64_t>(wanted, whole.size())));
  }
  // The refusals of the chunk walk hold for a prefix too: the end marker is missing.
  stream.pop_back();
  EXPECT_FALSE(Lzma2::Decoder(stream, kMaxDecodedBlock).runPrefix(10).has_value());
}

TEST(Lzma2Test, DictionaryCoversTheLongestRunBetweenResets) {
  // Two streams joined: the second one's first chunk resets the dictionary. The long first
  // run needs a dictionary far larger than the short run that ends the stream.
  const std::string first = wordnetAdverbs();
  const std::string second = wordnetAdverbs().substr(0, 5'000);
  Bytes joined = rawLzma2(first);
  joined.pop_back();  // its end marker
  const Bytes tail = rawLzma2(second);
  joined.insert(joined.end(), tail.begin(), tail.end());
  EXPECT_EQ(decodeLzma2(joined), first + second);
}

TEST(Lzma2Test, DistanceBeforeDictionaryResetFails) {
  // Text, incompressible bytes (stored in uncompressed chunks), the same text again: the last
  // LZMA chunk copies the repeated text from before the uncompressed chunks.
  const std::string repeated = wordnetAdverbs().substr(0, 60'000);
  const Bytes stream = rawLzma2(repeated + incompressible(200'000) + repeated);
  const auto all = chunks(stream);
  std::size_t stored = 0;
  while (stored < all.size() && all[stored].control != 0x02) ++stored;
  std::size_t lzma = stored;
  while (lzma < all.size() && all[lzma].control < 0xA0) ++lzma;
  ASSERT_LT(lzma, all.size());
  ASSERT_LT(all[lzma].control, 0xC0) << "expected a state reset without properties";

  // Give the LZMA chunk its properties byte (preset 6: lc 3, lp 0, pb 2) without changing
  // what it decodes to.
  Bytes withProperties = stream;
  withProperties[all[lzma].offset] = static_cast<std::uint8_t>(all[lzma].control + 0x20);
  withProperties.insert(withProperties.begin() + static_cast<long>(all[lzma].offset + 5), 0x5D);
  EXPECT_EQ(decodeLzma2(withProperties), repeated + incompressible(200'000) + repeated);

  // Now let the first uncompressed chunk reset the dictionary.
  Bytes withReset = withProperties;
  withReset[all[stored].offset] = 0x01;
  EXPECT_EQ(decodeLzma2(withReset), std::nullopt);
}

TEST(Lzma2Test, OutputCapIsInclusive) {
  const Bytes stored = {0x01, 0x00, 0x02, 'a', 'b', 'c', 0x02, 0x00, 0x01, 'd', 'e', 0x00};
  EXPECT_EQ(decodeLzma2(stored, 5), "abcde");
  EXPECT_EQ(decodeLzma2(stored, 4), std::nullopt);

  const std::size_t size = 3 * kStreamStep + 7;
  const Bytes zeros = rawLzma2(std::string(size, '\0'));
  EXPECT_EQ(decodeLzma2(zeros, size), std::string(size, '\0'));
  EXPECT_EQ(decodeLzma2(zeros, size - 1), std::nullopt);
}

TEST(Lzma2Test, RefusesDamagedStreams) {
  const Bytes stream = rawLzma2(wordnetAdverbs());
  const auto all = chunks(stream);
  ASSERT_GE(all.size(), 2u);
  Bytes badControl = stream;
  badControl[all[1].offset] = 0x03;
  Bytes shortPacked = stream;
  shortPacked[all[0].offset + 4] ^= 0x01;  // packed size one off: the next header is misread
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"cut in the first chunk", Bytes(stream.begin(), stream.begin() + 1000)},
      {"end marker missing", Bytes(stream.begin(), stream.end() - 1)},
      {"invalid control byte in the second chunk", badControl},
      {"packed size changed", shortPacked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeLzma2(c.input), std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::codec
