// Decoding only the first bytes of a Zstandard frame, an xz stream or a zlib block, over
// streams written by the real tools and by zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "codec/gzip.h"
#include "codec/xz.h"
#include "codec/zstd.h"
#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;
using testing::runTool;

// About 500 KiB of real text, so that every stream spans several blocks.
const std::string& wordnetNouns() {
  static const std::string text = testing::readText("/usr/share/wordnet/data.noun").substr(0, 500'000);
  return text;
}

Bytes tool(std::vector<std::string> argv, const std::string& input, bool fromFile = false) {
  testing::TempDir dir;
  if (fromFile) {
    testing::writeText(dir / "input", input);
    argv.push_back((dir / "input").string());
  }
  const auto result = runTool(argv, std::nullopt, fromFile ? std::string() : input);
  EXPECT_EQ(result.exitCode, 0) << argv[0];
  return bytesOf(result.output);
}

Bytes zlibBlock(const std::string& input) {
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(input.data()),
                      static_cast<uLong>(input.size()), 9),
            Z_OK);
  out.resize(length);
  return out;
}

using PrefixDecoder = std::function<std::optional<Bytes>(ByteView, std::uint64_t, std::uint64_t)>;

struct Codec {
  const char* name;
  Bytes stream;
  PrefixDecoder decode;
  bool exact;         // stops at exactly the wanted size (else at the end of a block)
  bool declaresSize;  // the header states the content size
};

std::vector<Codec> codecs(const std::string& text) {
  const PrefixDecoder zstd = [](ByteView in, std::uint64_t wanted, std::uint64_t cap) {
    return Zstd::decompressPrefix(in, wanted, cap);
  };
  const PrefixDecoder xz = [](ByteView in, std::uint64_t wanted, std::uint64_t cap) {
    return Lzma::decompressPrefix(in, wanted, cap);
  };
  const PrefixDecoder zlib = [](ByteView in, std::uint64_t wanted, std::uint64_t cap) {
    return Gzip::inflateZlibPrefix(in, wanted, cap);
  };
  return {
      {"zstd, content size declared", tool({"zstd", "-q", "-c", "-19"}, text, true), zstd, false, true},
      {"zstd from standard input, no content size", tool({"zstd", "-q", "-c", "--check"}, text), zstd, false,
       false},
      {"zstd raw blocks", Zstd::compress(bytesOf(text)), zstd, false, true},
      {"xz", tool({"xz", "-c", "-q"}, text), xz, true, false},
      {"zlib", zlibBlock(text), zlib, true, false},
  };
}

TEST(PrefixDecodeTest, PrefixesAreTheFirstBytesOfTheWhole) {
  const std::string& text = wordnetNouns();
  for (const Codec& c : codecs(text)) {
    SCOPED_TRACE(c.name);
    for (const std::uint64_t wanted : {std::uint64_t{1}, std::uint64_t{4'000}, std::uint64_t{300'001},
                                       std::uint64_t{text.size()}}) {
      SCOPED_TRACE(wanted);
      const auto prefix = c.decode(c.stream, wanted, kMaxDecodedBlock);
      ASSERT_TRUE(prefix.has_value());
      ASSERT_GE(prefix->size(), wanted);
      if (c.exact) {
        EXPECT_EQ(prefix->size(), wanted);
      }
      EXPECT_LE(prefix->size(), wanted + 131'072);  // at most one more block
      EXPECT_EQ(std::string(prefix->begin(), prefix->end()), text.substr(0, prefix->size()));
    }
    // Asking for more than there is gives the whole.
    const auto whole = c.decode(c.stream, text.size() + 1, kMaxDecodedBlock);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(std::string(whole->begin(), whole->end()), text);
  }
}

TEST(PrefixDecodeTest, CapsHoldWhateverIsWanted) {
  const std::string text(300'000, 'z');
  for (const Codec& c : codecs(text)) {
    SCOPED_TRACE(c.name);
    // The whole over the cap fails; exactly the cap is accepted.
    EXPECT_EQ(c.decode(c.stream, text.size() + 1, text.size() - 1), std::nullopt);
    const auto atCap = c.decode(c.stream, text.size() + 1, text.size());
    ASSERT_TRUE(atCap.has_value());
    EXPECT_EQ(atCap->size(), text.size());
    // A declared content size over the cap is refused before anything is decoded; otherwise a
    // prefix below the cap of a longer stream is fine, and never longer than the cap.
    if (c.declaresSize) {
      EXPECT_EQ(c.decode(c.stream, 10, text.size() - 1), std::nullopt);
      continue;
    }
    const auto prefix = c.decode(c.stream, 1'000, 200'000);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_GE(prefix->size(), 1'000u);
    EXPECT_LE(prefix->size(), 200'000u);
  }
}

TEST(PrefixDecodeTest, DamageBeforeTheStoppingPointFails) {
  const std::string& text = wordnetNouns();
  for (const Codec& c : codecs(text)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode({}, 10, kMaxDecodedBlock), std::nullopt);
    EXPECT_EQ(c.decode(ByteView(c.stream).first(2), 10, kMaxDecodedBlock), std::nullopt);
    Bytes damaged = c.stream;
    for (std::size_t i = 0; i < 64; ++i) damaged[i] ^= 0x5A;  // the header and the first data
    EXPECT_EQ(c.decode(damaged, 10'000, kMaxDecodedBlock), std::nullopt);
    // Cut short: a prefix within what is left may still decode, the whole never does.
    const Bytes cut(c.stream.begin(), c.stream.begin() + static_cast<long>(c.stream.size() / 2));
    EXPECT_EQ(c.decode(cut, text.size(), kMaxDecodedBlock), std::nullopt);
  }
}

TEST(PrefixDecodeTest, ZstdChecksDictionaryIdentifiersAndTrailingBytesAsWholeDecoding) {
  // "abc" as raw blocks with a 4-byte dictionary identifier added, then garbage after the frame.
  Bytes frame = Zstd::compress(bytesOf("abc"));
  frame[4] |= 0x03;
  frame.insert(frame.begin() + 5, {0x78, 0x56, 0x34, 0x12});
  frame.insert(frame.end(), {0xDE, 0xAD});
  const auto prefix = Zstd::decompressPrefix(frame, 1);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(std::string(prefix->begin(), prefix->end()), "abc");
}

// The Zstandard streams of codecs(): one decoder going on step by step gives every prefix.
TEST(PrefixDecodeTest, ZstdStepDecoderGoesOnWhereItStopped) {
  const std::string& text = wordnetNouns();
  for (const Codec& c : codecs(text)) {
    if (!Zstd::hasMagic(c.stream)) continue;
    SCOPED_TRACE(c.name);
    auto decoder = Zstd::StepDecoder::start(c.stream);
    ASSERT_NE(decoder, nullptr);
    std::uint64_t before = 0;
    for (const std::uint64_t wanted : {std::uint64_t{1}, std::uint64_t{4'000}, std::uint64_t{300'001},
                                       std::uint64_t{text.size() + 1}}) {
      SCOPED_TRACE(wanted);
      ASSERT_TRUE(decoder->decodeTo(wanted));
      EXPECT_GE(decoder->size(), std::min<std::uint64_t>(wanted, text.size()));
      EXPECT_GE(decoder->size(), before);
      EXPECT_LE(decoder->size(), decoder->capacity());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder->data()), decoder->size()),
                text.substr(0, decoder->size()));
      before = decoder->size();
    }
    EXPECT_TRUE(decoder->finished());
    EXPECT_EQ(decoder->size(), text.size());
    EXPECT_EQ(decoder->heldBytes(), text.size());  // the input is let go at the end
  }
  // Damage stops it for good; what was decoded before stays.
  Bytes damaged = Zstd::compress(bytesOf(text));
  damaged.resize(damaged.size() - 1000);
  auto decoder = Zstd::StepDecoder::start(damaged);
  EXPECT_EQ(decoder, nullptr);  // a truncated frame is refused at the start
  // Raw blocks of 128 KiB after a 9-byte header: the third block made a compressed one whose
  // literals reuse a Huffman table that no block before it defined.
  Bytes treeless = Zstd::compress(bytesOf(text));
  const std::size_t third = 9 + 2 * (3 + Zstd::kMaxRawBlock);
  treeless[third] = static_cast<std::uint8_t>((treeless[third] & ~0x06) | 0x04);
  treeless[third + 3] = 0xFF;
  decoder = Zstd::StepDecoder::start(treeless);
  ASSERT_NE(decoder, nullptr);
  EXPECT_TRUE(decoder->decodeTo(1));
  const std::uint64_t good = decoder->size();
  EXPECT_EQ(good, Zstd::kMaxRawBlock);
  EXPECT_FALSE(decoder->decodeTo(text.size()));
  EXPECT_TRUE(decoder->failed());
  EXPECT_EQ(decoder->size(), 2 * Zstd::kMaxRawBlock);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder->data()), decoder->size()),
            text.substr(0, decoder->size()));
  EXPECT_TRUE(decoder->decodeTo(good));
}

// Readers on other threads copy [data(), data() + size()) without the decoder's lock while one
// thread decodes on: every copy is a prefix of the text (ThreadSanitizer checks the publication).
TEST(PrefixDecodeTest, ZstdStepDecoderBytesReadByOtherThreadsWhileItDecodes) {
  const std::string& text = wordnetNouns();
  const Bytes stream = tool({"zstd", "-q", "-c", "-3"}, text);
  auto decoder = Zstd::StepDecoder::start(stream);
  ASSERT_NE(decoder, nullptr);
  std::atomic<bool> done{false};
  std::vector<int> wrong(3, 0);
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < wrong.size(); ++r) {
    readers.emplace_back([&, r] {
      for (bool last = false; !last;) {
        last = done.load();
        const std::uint64_t n = decoder->size();
        const std::string copy(reinterpret_cast<const char*>(decoder->data()), n);
        if (copy != std::string_view(text).substr(0, n)) ++wrong[r];
      }
    });
  }
  bool decoded = true;
  for (std::uint64_t wanted = 1; decoded && !decoder->finished(); wanted = decoder->size() + 1) {
    decoded = decoder->decodeTo(wanted);
  }
  EXPECT_TRUE(decoded);
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, std::vector<int>(3, 0));
  EXPECT_EQ(decoder->size(), text.size());
}

}  // namespace
}  // namespace tarnwick::codec
