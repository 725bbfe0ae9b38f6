#include "codec/xz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"

namespace tarnwick::codec {
namespace {

using testutil::wordnetAdverbs;
using testutil::bytesOf;
using testing::runTool;

Bytes xz(const std::vector<std::string>& options, const std::string& input) {
  std::vector<std::string> argv = {"xz", "-c", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto result = runTool(argv, std::nullopt, input);
  EXPECT_EQ(result.exitCode, 0);
  return Bytes(result.output.begin(), result.output.end());
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(XzTest, DecodesStreamsOfEveryCheckType) {
  for (const std::string check : {"none", "crc32", "crc64", "sha256"}) {
    SCOPED_TRACE(check);
    const auto decoded = Lzma::decompress(xz({"-C", check}, wordnetAdverbs()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text(*decoded), wordnetAdverbs());
  }
  const auto empty = Lzma::decompress(xz({}, ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(XzTest, RefusesDamagedStreams) {
  const Bytes stream = xz({"-C", "crc64"}, wordnetAdverbs());
  Bytes flipped = stream;
  flipped[flipped.size() / 2] ^= 0x10;
  Bytes badMagic = stream;
  badMagic[0] = 0;
  Bytes wrongCheck = xz({"-C", "sha256"}, "a short text");
  wrongCheck[wrongCheck.size() - 12 - 8 - 1] ^= 0x01;  // the check's last byte: before the index and footer
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"not xz", Bytes(wordnetAdverbs().begin(), wordnetAdverbs().begin() + 100)},
      {"wrong magic", badMagic},
      {"cut in half", Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2))},
      {"last byte missing", Bytes(stream.begin(), stream.end() - 1)},
      {"compressed byte flipped", flipped},
      {"check value wrong", wrongCheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Lzma::decompress(c.input));
  }
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// Rewrites the dictionary-size byte of the first block's LZMA2 filter and the header's CRC32,
// following the xz file format (block header right after the 12-byte stream header).
Bytes withDictionaryCode(Bytes stream, std::uint8_t code) {
  const std::size_t start = 12;
  const std::size_t headerSize = (stream[start] + 1u) * 4;
  const std::uint8_t flags = stream[start + 1];
  std::size_t pos = start + 2;
  for (const std::uint8_t sizeFlag : {0x40, 0x80}) {
    if (flags & sizeFlag) {
      while (stream[pos] & 0x80) ++pos;
      ++pos;
    }
  }
  EXPECT_EQ(stream[pos], 0x21);  // LZMA2 filter, one properties byte
  EXPECT_EQ(stream[pos + 1], 0x01);
  stream[pos + 2] = code;
  const std::uint32_t crc = crc32(&stream[start], headerSize - 4);
  for (int i = 0; i < 4; ++i) stream[start + headerSize - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return stream;
}

TEST(XzTest, RefusesDictionariesPastTheMemoryLimit) {
  const Bytes stream = xz({"-C", "crc32", "-T1"}, "a short text");
  // Code 2k is 2^(k+12) bytes and code 2k+1 is 3 × 2^(k+11): 6 KiB stays below the limit,
  // 384 MiB and 4 GiB - 1 go over it.
  EXPECT_EQ(Lzma::decompress(withDictionaryCode(stream, 1)), bytesOf("a short text"));
  EXPECT_EQ(Lzma::decompress(withDictionaryCode(stream, 33)), std::nullopt);
  EXPECT_EQ(Lzma::decompress(withDictionaryCode(stream, 40)), std::nullopt);
}

TEST(XzTest, OutputCapIsInclusive) {
  // Zeros expand a lot: a small stream checks the cap over several decoding steps.
  const std::size_t size = 3 * kStreamStep + 7;
  const Bytes stream = xz({"-C", "none"}, std::string(size, '\0'));
  const auto atCap = Lzma::decompress(stream, size);
  ASSERT_TRUE(atCap);
  EXPECT_EQ(atCap->size(), size);
  EXPECT_FALSE(Lzma::decompress(stream, size - 1));
  EXPECT_FALSE(Lzma::decompress(stream, 0));
}

}  // namespace
}  // namespace tarnwick::codec
