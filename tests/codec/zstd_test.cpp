/*
 * Checks the Zstd reader and writer in three ways: against exact bytes, against the zstd program,
 * and against frames assembled or damaged by hand. Decoding goes through decodeZstd, which turns a
 * refusal into nullopt, so an empty result and a failed one stay apart. The zstd helper supplies
 * real compressed frames, while appendBlock, rleFrame and le32 build frames whose sizes and flags
 * are known to the byte. Tests that patch a frame rely on the writer's fixed layout: magic at 0 to
 * 3, descriptor at 4, content size at 5 to 8, first block header at 9.
 */
#include "codec/zstd.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::wordnetAdverbs;
using testutil::bytesOf;
using testing::runTool;

std::optional<std::string> decodeZstd(const Bytes& input, std::uint64_t maxOutput = kMaxDecodedBlock) {
  const auto out = Zstd::decompress(input, maxOutput);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

// Compresses with the zstd program reading standard input (so no content size is known),
// or, with `fromFile`, reading a file (so the frame records its content size).
Bytes zstd(const std::vector<std::string>& options, const std::string& input, bool fromFile = false) {
  std::vector<std::string> argv = {"zstd", "-q", "-c"};
  argv.insert(argv.end(), options.begin(), options.end());
  // Declared at function level because the file must still exist when runTool starts the program.
  testing::TempDir dir;
  if (fromFile) {
    testing::writeText(dir / "input", input);
    argv.push_back((dir / "input").string());
  }
  const auto result = runTool(argv, std::nullopt, fromFile ? std::string() : input);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
  // return Bytes.
  EXPECT_EQ(result.exitCode, 0);
  return bytesOf(result.output);
}

// Frame pieces written by hand, following RFC 8878.
const Bytes kMagic = {0x28, 0xB5, 0x2F, 0xFD};

// The header is 24 bits, low byte first: bit 0 marks the last block, bits 1 and 2 hold the type,
// and the rest hold the size. A last raw block of 3 bytes gives 3 << 3 | 0 << 1 | 1 = 0x19. For
// RLE (type 1) the size is the length produced, while the content is the single repeated byte.
void appendBlock(Bytes& out, int type, std::uint32_t size, bool last, const Bytes& content) {
  const std::uint32_t header = (size << 3) | (static_cast<std::uint32_t>(type) << 1) | (last ? 1u : 0u);
  out.insert(out.end(), {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                         static_cast<std::uint8_t>(header >> 16)});
  out.insert(out.end(), content.begin(), content.end());
}

// A frame of RLE blocks of 128 KiB producing `size` copies of 'z', after `header`
// (descriptor and what follows it).
Bytes rleFrame(const Bytes& header, std::uint32_t size) {
  Bytes frame = kMagic;
  frame.insert(frame.end(), header.begin(), header.end());
  // A size of 0 would append no block at all, and so no block with the last flag; callers pass a
  // positive size.
  for (std::uint32_t left = size; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, 131'072);
    left -= n;
    appendBlock(frame, 1, n, left == 0, {'z'});
  }
  return frame;
}

Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

TEST(ZstdTest, WriterBytes) {
  const struct {
    const char* name;
    std::string input;
    Bytes expected;
  } cases[] = {
      {"abc", "abc", {0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0x03, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 'a', 'b', 'c'}},
      {"empty", "", {0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Zstd::compress(bytesOf(c.input)), c.expected);
    // Decodes the literal bytes, not the writer's output, so a mistake shared by writer and reader
    // cannot hide.
    EXPECT_EQ(decodeZstd(c.expected), c.input);
  }

  // 131,073 bytes: a full 128 KiB raw block, then a last block of one byte.
  const Bytes input(131'073, 'q');
  const Bytes frame = Zstd::compress(input);
  ASSERT_EQ(frame.size(), 4 + 1 + 4 + 3 + 131'072 + 3 + 1);
  EXPECT_EQ(Bytes(frame.begin() + 5, frame.begin() + 9), le32(131'073));
  // 131,072 << 3 is 0x100000 with type and last flag both 0, stored as 00 00 10. The one-byte
  // block that follows has 1 << 3 | 1 = 0x09.
  EXPECT_EQ(Bytes(frame.begin() + 9, frame.begin() + 12), (Bytes{0x00, 0x00, 0x10}));
  EXPECT_EQ(Bytes(frame.begin() + 12 + 131'072, frame.begin() + 15 + 131'072), (Bytes{0x09, 0x00, 0x00}));
}

TEST(ZstdTest, WriterFramesDecodeWithTheZstdProgram) {
  // At the full 300,000 bytes the text needs two blocks of 131,072 and a last one of 37,856.
  const std::string input = wordnetAdverbs().substr(0, 300'000);
  testing::TempDir dir;
  testing::writeBytes(dir / "frame.zst", Zstd::compress(bytesOf(input)));
  const auto result = runTool({"zstd", "-q", "-d", "-c", (dir / "frame.zst").string()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, input);
  EXPECT_EQ(decodeZstd(Zstd::compress(bytesOf(input))), input);
}

TEST(ZstdTest, DecodesFramesWrittenByZstd) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool fromFile;
  } cases[] = {
      {"level 3 with checksum, from a file", {"-3", "--check"}, true},
      {"level 19 without checksum, from a file", {"-19", "--no-check"}, true},
      {"from standard input, no content size", {"-3"}, false},
      {"content size left out", {"--no-content-size"}, true},
      {"window of 1 GiB", {"--long=30"}, false},
  };
  // The window case shows that a large declared window is no reason to refuse a frame whose output
  // is small.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeZstd(zstd(c.options, wordnetAdverbs(), c.fromFile)), wordnetAdverbs());
  }
  EXPECT_EQ(decodeZstd(zstd({}, "")), "");
}

TEST(ZstdTest, OnlyTheFirstFrameIsDecoded) {
  Bytes two = zstd({}, "first frame");
  const Bytes second = zstd({}, "second frame");
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(decodeZstd(two), "first frame");

  Bytes trailing = Zstd::compress(bytesOf("abc"));
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_EQ(decodeZstd(trailing), "abc");
}

TEST(ZstdTest, ChecksumIsSkippedButMustBePresent) {
  const Bytes frame = zstd({"--check"}, wordnetAdverbs());
  Bytes wrongChecksum = frame;
  wrongChecksum.back() ^= 0xFF;
  EXPECT_EQ(decodeZstd(wrongChecksum), wordnetAdverbs());
  // The blocks are still whole here; what is missing is the four checksum bytes that the
  // descriptor announces.
  EXPECT_EQ(decodeZstd(Bytes(frame.begin(), frame.end() - 4)), std::nullopt);
}

TEST(ZstdTest, DictionaryIdentifierIsIgnored) {
  // The frame of "abc" with a 1-byte and a 4-byte dictionary identifier added.
  const Bytes plain = Zstd::compress(bytesOf("abc"));
  // The descriptor's low two bits give the identifier's length: 1 means one byte, 3 means four.
  // The writer's 0xA0 becomes 0xA1 or 0xA3. These single-segment frames have no window byte, so
  // the identifier goes straight after the descriptor, at index 5, ahead of the content size.
  Bytes oneByte = plain;
  oneByte[4] |= 0x01;
  oneByte.insert(oneByte.begin() + 5, 0x2A);
  Bytes fourBytes = plain;
  fourBytes[4] |= 0x03;
  fourBytes.insert(fourBytes.begin() + 5, {0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(decodeZstd(oneByte), "abc");
  EXPECT_EQ(decodeZstd(fourBytes), "abc");

  // Data compressed against a dictionary refers to it, before the start of the output.
  testing::TempDir dir;
  const std::string dictionary = wordnetAdverbs().substr(0, 20'000);
  testing::writeText(dir / "dictionary", dictionary);
  // The input is a slice of the dictionary itself, so its matches point into the dictionary.
  const Bytes needsDictionary = zstd({"-D", (dir / "dictionary").string()}, dictionary.substr(5'000, 2'000));
  EXPECT_EQ(decodeZstd(needsDictionary), std::nullopt);
}

TEST(ZstdTest, ContentSizeAndOutputCaps) {
  // Declared content size above 256 MiB, with a 3-byte raw block.
  Bytes declaredTooLarge = kMagic;
  declaredTooLarge.insert(declaredTooLarge.end(), {0x80, 0x00});  // 4-byte content size, 1 KiB window
  // 256 × 1,048,576 + 1, one byte over the limit.
  const Bytes size = le32(268'435'457);
  declaredTooLarge.insert(declaredTooLarge.end(), size.begin(), size.end());
  appendBlock(declaredTooLarge, 0, 3, true, {'a', 'b', 'c'});
  EXPECT_EQ(decodeZstd(declaredTooLarge), std::nullopt);

  // 393,227 bytes: three full blocks and one of 11, so a cap of n - 1 is crossed only inside the
  // last block.
  const std::uint32_t n = 3 * 131'072 + 11;
  const std::string expected(n, 'z');
  Bytes withSize = {0xA0};  // single segment, 4-byte content size
  const Bytes sizeField = le32(n);
  withSize.insert(withSize.end(), sizeField.begin(), sizeField.end());
  const Bytes sized = rleFrame(withSize, n);
  // The window byte's upper five bits are the exponent: 0x38 >> 3 = 7, and 2^(10 + 7) is 128 KiB.
  // With no size in the header, the cap can only be enforced by counting output.
  const Bytes unsized = rleFrame({0x00, 0x38}, n);  // no content size, 128 KiB window
  const Bytes fromTool = zstd({"--no-content-size"}, std::string(n, '\0'), true);
  for (const Bytes* frame : {&sized, &unsized}) {
    EXPECT_EQ(decodeZstd(*frame, n), expected);
    EXPECT_EQ(decodeZstd(*frame, n - 1), std::nullopt);
  }
  EXPECT_EQ(decodeZstd(fromTool, n), std::string(n, '\0'));
  EXPECT_EQ(decodeZstd(fromTool, n - 1), std::nullopt);
}

TEST(ZstdTest, RefusesDamagedFrames) {
  // Without a checksum the frame ends in block data, so dropping its last byte damages a block and
  // not the trailer.
  const Bytes frame = zstd({"--no-check"}, wordnetAdverbs());
  // A skippable frame with a 3-byte payload. An intact frame follows it, so the refusal comes from
  // what stands first.
  Bytes skippableFirst = {0x50, 0x2A, 0x4D, 0x18, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z'};
  skippableFirst.insert(skippableFirst.end(), frame.begin(), frame.end());
  Bytes reservedBit = Zstd::compress(bytesOf("abc"));
  // Bit 3 of the descriptor must be zero; 0xA0 becomes 0xA8.
  reservedBit[4] |= 0x08;
  Bytes reservedBlockType = Zstd::compress(bytesOf("abc"));
  // Index 9 is the low byte of the block header. 0x19 | 0x06 = 0x1F sets type 3 and leaves the
  // size of 3 and the last flag as they were.
  reservedBlockType[9] |= 0x06;
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"magic only", kMagic},
      {"not zstd", bytesOf(wordnetAdverbs().substr(0, 100))},
      {"skippable frame first", skippableFirst},
      {"reserved descriptor bit", reservedBit},
      {"reserved block type", reservedBlockType},
      {"header cut short", Bytes(frame.begin(), frame.begin() + 5)},
      {"cut in half", Bytes(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2))},
      {"last byte missing", Bytes(frame.begin(), frame.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeZstd(c.input), std::nullopt);
  }
}

// Three matching bytes are too few, and a skippable frame's magic does not count.
TEST(ZstdTest, HasMagic) {
  EXPECT_TRUE(Zstd::hasMagic(kMagic));
  EXPECT_TRUE(Zstd::hasMagic(Zstd::compress(bytesOf("abc"))));
  EXPECT_FALSE(Zstd::hasMagic(Bytes{0x28, 0xB5, 0x2F}));
  EXPECT_FALSE(Zstd::hasMagic(Bytes{}));
  EXPECT_FALSE(Zstd::hasMagic(Bytes{0x50, 0x2A, 0x4D, 0x18}));
}

}  // namespace
}  // namespace tarnwick::codec
