#include "codec/gzip.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "runtime/log.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;
using testutil::concat;

constexpr int kHcrc = 2, kExtra = 4, kName = 8, kComment = 16;

// A gzip member written by hand after RFC 1952, with the optional fields the
// flags ask for.
Bytes member(const Bytes& body, int flags = 0) {
  Bytes out = {0x1F, 0x8B, 8, static_cast<std::uint8_t>(flags), 0, 0, 0, 0, 0, 3};
  if (flags & kExtra) {
    testutil::putU16(out, 6);
    out = concat(out, Bytes{'A', 'P', 2, 0, 'h', 'i'});
  }
  if (flags & kName) out = concat(concat(out, bytesOf("article.txt")), {0});
  if (flags & kComment) out = concat(concat(out, bytesOf("a comment")), {0});
  if (flags & kHcrc) testutil::putU16(out, 0xBEEF);
  out = concat(out, testutil::rawDeflate(body));
  testutil::putU32(out, testutil::crcOf(body));
  testutil::putU32(out, static_cast<std::uint32_t>(body.size()));
  return out;
}

// The error and its category (a GzipException is a base::Error).
std::pair<GzipError, base::ErrorCategory> failureOf(const Bytes& data, std::uint64_t maxOutput = kMaxGzipMember) {
  try {
    Gzip::decompress(data, std::nullopt, maxOutput);
  } catch (const base::Error& e) {
    const auto* gzip = dynamic_cast<const GzipException*>(&e);
    if (gzip == nullptr) ADD_FAILURE() << "not a GzipException";
    return {gzip != nullptr ? gzip->error() : GzipError::malformedHeader, e.category()};
  }
  ADD_FAILURE() << "no error";
  return {GzipError::malformedHeader, base::ErrorCategory::malformed};
}


TEST(Gzip, HeaderFieldsAreSkipped) {
  const Bytes body = bytesOf("the quick brown fox jumps over the lazy dog\n");
  for (int flags : {0, kExtra, kName, kComment, kHcrc, kExtra | kName | kComment | kHcrc,
                             1 | 32 | 64 | 128}) {
    EXPECT_EQ(Gzip::decompress(member(body, flags)), body) << "flags " << int(flags);
  }
}

TEST(Gzip, RefusedHeadersAndDamagedMembers) {
  const Bytes body = bytesOf("some article text, some article text, some article text");
  const Bytes good = member(body, kName);
  Bytes wrongMagic = good;
  wrongMagic[1] = 0x8C;
  Bytes wrongMethod = good;
  wrongMethod[2] = 7;
  const Bytes unterminatedName = {0x1F, 0x8B, 8, kName, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
  const Bytes extraPastEnd = {0x1F, 0x8B, 8, kExtra, 0, 0, 0, 0, 0, 3, 0xFF, 0x00, 1, 2};
  const Bytes hcrcPastEnd = {0x1F, 0x8B, 8, kHcrc, 0, 0, 0, 0, 0, 3, 1};
  const Bytes truncated(good.begin(), good.begin() + 25);

  struct Case {
    const char* what;
    Bytes data;
    GzipError error;
  } cases[] = {
      {"9 bytes", Bytes(good.begin(), good.begin() + 9), GzipError::malformedHeader},
      {"wrong magic", wrongMagic, GzipError::malformedHeader},
      {"method 7", wrongMethod, GzipError::malformedHeader},
      {"file name without its zero byte", unterminatedName, GzipError::malformedHeader},
      {"extra field past the end", extraPastEnd, GzipError::malformedHeader},
      {"header CRC past the end", hcrcPastEnd, GzipError::malformedHeader},
      {"header only", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, GzipError::decompressionFailed},
      {"truncated stream", truncated, GzipError::decompressionFailed},
  };
  for (const auto& c : cases) {
    const auto [error, category] = failureOf(c.data);
    EXPECT_EQ(error, c.error) << c.what;
    // A refused header is another format; a damaged stream is malformed (zlib's Z_DATA_ERROR too).
    EXPECT_EQ(category, c.error == GzipError::malformedHeader ? base::ErrorCategory::notThisFormat
                                                              : base::ErrorCategory::malformed)
        << c.what;
  }
  EXPECT_THROW(Gzip::inflate({}), GzipException);
}

// Files in the wild carry wrong trailers over good DEFLATE data: the member decodes, and the log
// says the trailer did not match; a good trailer logs nothing.
TEST(Gzip, AWrongOrMissingTrailerDecodesWithALogLine) {
  const Bytes body = bytesOf("some article text, some article text, some article text");
  const Bytes good = member(body, kName);
  Bytes wrongCrc = good;
  wrongCrc[wrongCrc.size() - 8] ^= 1;
  Bytes wrongSize = good;
  wrongSize[wrongSize.size() - 4] ^= 1;
  const Bytes halfTrailer(good.begin(), good.end() - 5);
  const Bytes noTrailer(good.begin(), good.end() - 8);
  struct Case {
    const char* what;
    Bytes data;
    bool logged;
  } cases[] = {
      {"good trailer", good, false},   {"wrong CRC-32", wrongCrc, true},     {"wrong ISIZE", wrongSize, true},
      {"half a trailer", halfTrailer, true}, {"trailer missing", noTrailer, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    const runtime::LogSink previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
      if (record.category == "gzip") lines.emplace_back(record.message);
    });
    Bytes decoded;
    EXPECT_NO_THROW(decoded = Gzip::decompress(c.data)) << c.what;
    runtime::setLogSink(previous);
    EXPECT_EQ(decoded, body) << c.what;
    EXPECT_EQ(lines.size(), c.logged ? 1u : 0u) << c.what;
  }
}

// What one member's decoding gives: the error, or the bytes and the gzip log lines it wrote.
struct Decoding {
  std::optional<GzipError> error;
  Bytes text;
  std::vector<std::string> logLines;
};

Decoding decodeLogged(const Bytes& data) {
  Decoding result;
  const runtime::LogSink previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    if (record.category == "gzip") result.logLines.emplace_back(record.message);
  });
  try {
    result.text = Gzip::decompress(data);
  } catch (const GzipException& e) {
    result.error = e.error();
  }
  runtime::setLogSink(previous);
  return result;
}

Bytes flipped(Bytes data, std::size_t bit) {
  data[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return data;
}

// Damage inside the DEFLATE data fails only where it breaks the stream's structure; damage that
// leaves a valid stream decodes to altered text, which only the trailer's log line reports.
TEST(Gzip, BitFlipsInTheStreamFailOrDecodeWithATrailerLine) {
  const Bytes body = bytesOf("house: a building for people to live in, usually one family; "
                             "the members of a business; a dynasty; the audience of a theatre");
  constexpr std::size_t kHeader = 10;  // member() without flags

  // A stored block (level 0): BFINAL/BTYPE in the first byte, then LEN, NLEN and the text.
  const Bytes packed = member(body);
  Bytes storedMember = concat(Bytes(packed.begin(), packed.begin() + kHeader), testutil::rawDeflate(body, 0));
  testutil::putU32(storedMember, testutil::crcOf(body));
  testutil::putU32(storedMember, static_cast<std::uint32_t>(body.size()));
  ASSERT_EQ(storedMember[kHeader] & 0x7, 0x1) << "one final stored block";
  // A short text compresses to one final block of fixed codes (BTYPE 01).
  const Bytes fixedMember = member(bytesOf("a dynasty"));
  ASSERT_EQ(fixedMember[kHeader] & 0x7, 0x3) << "one final block of fixed codes";

  struct Case {
    const char* what;
    Bytes data;
    bool fails;  // else decodes to altered text with one trailer line
  } cases[] = {
      {"a letter of a stored block's text", flipped(storedMember, (kHeader + 5 + 20) * 8 + 1), false},
      {"a stored block's length complement", flipped(storedMember, (kHeader + 3) * 8), true},
      {"a block type turned to the reserved 11", flipped(fixedMember, kHeader * 8 + 2), true},
  };
  for (const auto& c : cases) {
    const Decoding d = decodeLogged(c.data);
    if (c.fails) {
      EXPECT_EQ(d.error, GzipError::decompressionFailed) << c.what;
    } else {
      EXPECT_EQ(d.error, std::nullopt) << c.what;
      EXPECT_NE(d.text, body) << c.what;
      EXPECT_EQ(d.logLines.size(), 1u) << c.what;
    }
  }

  // Every bit of a Huffman-coded stream flipped in turn: each flip fails, or decodes — to the
  // same text silently, or to altered text with the trailer's line. Both ends occur.
  const std::size_t deflateEnd = packed.size() - 8;
  ASSERT_EQ(packed[kHeader] & 0x6, 0x4) << "a block of its own codes";
  bool someFailed = false, someAltered = false;
  for (std::size_t bit = kHeader * 8; bit < deflateEnd * 8; ++bit) {
    const Decoding d = decodeLogged(flipped(packed, bit));
    if (d.error) {
      EXPECT_EQ(*d.error, GzipError::decompressionFailed) << "bit " << bit;
      someFailed = true;
    } else if (d.text == body) {
      EXPECT_TRUE(d.logLines.empty()) << "bit " << bit;
    } else {
      EXPECT_EQ(d.logLines.size(), 1u) << "bit " << bit;
      someAltered = true;
    }
  }
  EXPECT_TRUE(someFailed);
  EXPECT_TRUE(someAltered) << "damage that leaves a valid stream is not refused";
}

TEST(Gzip, OnlyTheFirstMemberIsDecoded) {
  const Bytes first = bytesOf("first member\n");
  EXPECT_EQ(Gzip::decompress(concat(member(first), member(bytesOf("second member\n")))), first);
}

TEST(Gzip, MatchesTheGzipToolOnRealDictionaries) {
  testing::TempDir dir;
  // gcide.dict.dz carries a file-name field in its header.
  const auto plain = dir / "gcide.dict";
  ASSERT_EQ(testing::runTool({"gzip", "-dc", "/usr/share/dictd/gcide.dict.dz"}, std::nullopt, {},
                             plain).exitCode,
            0);
  const Bytes packed = testing::readBytes("/usr/share/dictd/gcide.dict.dz");
  EXPECT_TRUE(Gzip::hasMagic(packed));
  EXPECT_EQ(Gzip::decompress(packed), testing::readBytes(plain));

  // A file the gzip tool packs with its name, decoded.
  const Bytes text = bytesOf(std::string(5000, 'q') + "end\n");
  testing::writeBytes(dir / "named.txt", text);
  ASSERT_EQ(testing::runTool({"gzip", "-k", "-9", (dir / "named.txt").string()}).exitCode, 0);
  const Bytes named = testing::readBytes(dir / "named.txt.gz");
  ASSERT_TRUE(named[3] & kName);
  EXPECT_EQ(Gzip::decompress(named), text);
}

TEST(Gzip, EarlyStopLimit) {
  const Bytes zeros(10'000'000, 0);
  const Bytes packed = member(zeros);
  const Bytes head = Gzip::decompress(packed, 512);
  EXPECT_GE(head.size(), 512u);
  EXPECT_LE(head.size(), kStreamStep);
  EXPECT_EQ(Gzip::decompress(packed).size(), zeros.size());
}

TEST(Gzip, OutputCapsAtTheBoundary) {
  // Zeros expand a thousandfold, so the caps are reached without large inputs.
  const std::uint64_t size = 700'001;
  const Bytes zeros(size, 0);
  const Bytes packed = member(zeros);
  EXPECT_EQ(Gzip::decompress(packed, std::nullopt, size).size(), size);
  EXPECT_EQ(failureOf(packed, size - 1),
            std::make_pair(GzipError::decompressionFailed, base::ErrorCategory::tooLarge));

  const Bytes raw = testutil::rawDeflate(zeros);
  EXPECT_EQ(Gzip::inflate(raw, std::nullopt, size).size(), size);
  EXPECT_THROW(Gzip::inflate(raw, std::nullopt, size - 1), GzipException);

  const Bytes zlib = concat({0x78, 0x9C}, raw);
  EXPECT_EQ(Gzip::inflateZlib(zlib, size)->size(), size);
  EXPECT_EQ(Gzip::inflateZlib(zlib, size - 1), std::nullopt);
}

TEST(Gzip, ZlibBlocks) {
  const Bytes body = bytesOf("zlib wrapped article body, zlib wrapped article body");
  Bytes wrapped(compressBound(body.size()));
  uLongf length = wrapped.size();
  ASSERT_EQ(compress2(wrapped.data(), &length, body.data(), body.size(), 9), Z_OK);
  wrapped.resize(length);
  EXPECT_EQ(Gzip::inflateZlib(wrapped), body);
  Bytes wrongHeader = wrapped;  // the header bytes are not read
  wrongHeader[0] = 0;
  wrongHeader[1] = 0;
  EXPECT_EQ(Gzip::inflateZlib(wrongHeader), body);
  EXPECT_EQ(Gzip::inflateZlib(Bytes{0x78, 0x9C}), std::nullopt);
  EXPECT_EQ(Gzip::inflateZlib(Bytes(wrapped.begin(), wrapped.begin() + 6)), std::nullopt);
}

TEST(Gzip, MagicTest) {
  EXPECT_FALSE(Gzip::hasMagic(Bytes{0x1F}));
  EXPECT_FALSE(Gzip::hasMagic(Bytes{0x1F, 0x8C}));
  EXPECT_TRUE(Gzip::hasMagic(Bytes{0x1F, 0x8B}));
}

TEST(Gzip, DictzipChunks) {
  // A chunk as dictzip writes it: DEFLATE data ending at a full flush point.
  const Bytes body = bytesOf(std::string(3000, 'k') + "tail");
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes chunk(4096);
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = chunk.data();
  zs.avail_out = static_cast<uInt>(chunk.size());
  deflate(&zs, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - zs.avail_out);
  deflateEnd(&zs);

  EXPECT_EQ(Gzip::inflateChunk(chunk, 65535), body);
  EXPECT_EQ(Gzip::inflateChunk(chunk, 100), Bytes(body.begin(), body.begin() + 100));
  EXPECT_EQ(Gzip::inflateChunk(chunk, 0), std::nullopt);
  EXPECT_EQ(Gzip::inflateChunk(chunk, std::int64_t{kMaxDecodedBlock} + 1), std::nullopt);
  EXPECT_EQ(Gzip::inflateChunk({}, 100), std::nullopt);
  // An empty stored block (a bare flush point) inflates to nothing.
  EXPECT_EQ(Gzip::inflateChunk(Bytes{0, 0, 0, 0xFF, 0xFF}, 100), std::nullopt);
  EXPECT_EQ(Gzip::inflateChunk(Bytes{0xFF, 0xFF, 0xFF}, 100), std::nullopt);

  // The same chunk into bytes that are not zero-filled first, with zlib and with libdeflate: the
  // same bytes, the allocation cut to a short output.
  const auto asBytes = [](const std::optional<DecodedBytes>& decoded) {
    return decoded ? std::optional<Bytes>(Bytes(decoded->begin(), decoded->end())) : std::nullopt;
  };
  EXPECT_EQ(asBytes(Gzip::inflateChunkUninitialised(chunk, 65535)), body);
  EXPECT_EQ(asBytes(Gzip::inflateChunkUninitialised(chunk, 100)), Bytes(body.begin(), body.begin() + 100));
  EXPECT_EQ(asBytes(Gzip::inflateChunkUninitialised(Bytes{0xFF, 0xFF, 0xFF}, 100)), std::nullopt);
  Bytes whole = chunk;
  const auto decoded = Gzip::inflateWholeChunk(whole, 65535);
  EXPECT_EQ(asBytes(decoded), body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->capacity(), body.size());
  EXPECT_EQ(whole, chunk) << "the data is given back as it came";
  EXPECT_EQ(Gzip::inflateWholeChunk(whole, 100), std::nullopt) << "longer than the limit";
}

}  // namespace
}  // namespace tarnwick::codec
