/*
 * Opens DSL dictionaries from files in different encodings and compressions and checks the decoded
 * text, header, entries and errors. Tools such as iconv, gzip and dictzip make variants of one
 * committed sample in a temporary folder, so the same expected entries serve for them all. Damaged
 * files and decompression bombs must end in a DSLError that names the file and its category. Two
 * further tests feed DSLTextDecoder directly, where feed is called block by block and finish then
 * returns the whole text.
 */
#include "formats/dsl/dsl_dictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "gzip_bomb.h"
#include "dsl_test_support.h"
#include "files.h"
#include "formats/dsl/dsl_text_decoder.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runTool;
using testing::TempDir;
using testing::writeBytes;
using testing::writeText;

// In file order, with markup and backslash escapes left as written. The two Haus cards stay
// separate entries, and Apfel is a headword with an empty body.
const std::vector<DSLEntry> kSampleEntries = {
    {{"Café", "cafe"}, "[m1][trn]a coffee house[/trn] [c darkred]\\[old\\][/c]\n[m2][ex]ein Café[/ex] <<Kaffee>>"},
    {{"Haus", "Häuser"}, "[m1][p]n[/p] house [s]haus.wav[/s]"},
    {{"Haus"}, "[m1]second card"},
    {{"Apfel"}, ""},
    {{"Birne"}, "[m1]pear"},
};

std::vector<DSLEntry> entriesOf(const DSLDictionary& d, std::size_t* skipped = nullptr) {
  auto it = d.entries();
  std::vector<DSLEntry> out;
  while (auto e = it.next()) out.push_back(*e);
  if (skipped) *skipped = it.skippedGroups();
  return out;
}

// For tools that write to standard output, which ends up in the named file. EXPECT is used because
// gtest's ASSERT macros need a function that returns void.
fs::path toolOutput(const TempDir& dir, const std::vector<std::string>& argv, const std::string& name) {
  const fs::path out = dir / name;
  const auto r = runTool(argv, std::nullopt, {}, out);
  EXPECT_EQ(r.exitCode, 0) << argv[0];
  return out;
}

// make either writes its form of the sample into the given folder or returns the path of the
// committed file itself.
struct Variant {
  const char* name;
  DSLEncoding encoding;
  std::function<fs::path(const TempDir&)> make;
};

// The committed sample (UTF-8 with a mark, CR LF line ends) in every form a DSL file takes.
TEST(DSLDictionary, OpensEveryEncodingAndCompression) {
  const fs::path sample = dslFixture("sample.dsl");
  const auto sampleBytes = readBytes(sample);
  const Variant variants[] = {
      {"UTF-8 with mark", DSLEncoding::utf8WithBOM, [&](const TempDir&) { return sample; }},
      {"UTF-8 without mark", DSLEncoding::utf8,
       [&](const TempDir& dir) {
         // Leaves out the three bytes of the UTF-8 mark, so the encoding has to be recognised
         // without it.
         writeBytes(dir / "plain.dsl", std::vector<std::uint8_t>(sampleBytes.begin() + 3, sampleBytes.end()));
         return dir / "plain.dsl";
       }},
      {"UTF-16LE", DSLEncoding::utf16LE,
       [&](const TempDir& dir) { return toolOutput(dir, {"iconv", "-f", "UTF-8", "-t", "UTF-16LE", sample.string()}, "le.dsl"); }},
      {"UTF-16BE", DSLEncoding::utf16BE,
       [&](const TempDir& dir) { return toolOutput(dir, {"iconv", "-f", "UTF-8", "-t", "UTF-16BE", sample.string()}, "be.dsl"); }},
      {"gzip, named .txt", DSLEncoding::utf8WithBOM,
       [&](const TempDir& dir) { return toolOutput(dir, {"gzip", "-c", sample.string()}, "sample.txt"); }},
      {"dictzip", DSLEncoding::utf8WithBOM,
       [&](const TempDir& dir) {
         // dictzip replaces its input with the .dz file, so it works on a copy and the committed
         // sample stays.
         fs::copy_file(sample, dir / "dz.dsl");
         EXPECT_EQ(runTool({"dictzip", (dir / "dz.dsl").string()}).exitCode, 0);
         return dir / "dz.dsl.dz";
       }},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    TempDir dir;
    const fs::path path = v.make(dir);
    const DSLDictionary d(path);
    EXPECT_EQ(d.encoding(), v.encoding);
    EXPECT_EQ(d.url(), path);
    EXPECT_EQ(d.header(), (DSLHeader{"Sample Dictionary", "German", "English", std::nullopt, {{"ICON_FILE", "sample.bmp"}}}));
    // Gzip and dictzip files both begin with the byte 0x1F, which none of the uncompressed forms
    // does.
    const bool compressed = readBytes(path)[0] == 0x1F;
    // For a compressed file the size is that of the inflated bytes; otherwise it is the size on
    // disk, so UTF-16 counts its two-byte units and not the UTF-8 text made from them.
    EXPECT_EQ(d.byteSize(), static_cast<std::int64_t>(compressed ? sampleBytes.size() : fs::file_size(path)));
    std::size_t skipped = 0;
    EXPECT_EQ(entriesOf(d, &skipped), kSampleEntries);
    EXPECT_EQ(skipped, 2u);  // the article cut off by a blank line, and the brace-only group
    // Both CR LF line ends and the leading mark must be gone from the text, whichever form it came
    // from.
    EXPECT_EQ(d.content().find('\r'), std::string_view::npos);
    EXPECT_NE(d.content().substr(0, 3), "\xEF\xBB\xBF");
  }
}

// Compressed files whose text is far more than their compressed bytes can plausibly hold: cards
// of one word in plain gzip (about 340 times), zeros in plain gzip or dictzip (1,030 and 740
// times). Each is refused as damaged, says why, and a plain gzip one is refused within its first
// megabytes, holding only its steps. (The same cards in dictzip, about 250 times, pass the ratio
// like an honest text: what bounds them is memory.)
TEST(DSLDictionary, BombsAreDamagedAndSayWhy) {
  TempDir dir;
  std::string cards = "#NAME\t\"Bomb\"\n#INDEX_LANGUAGE\t\"English\"\n#CONTENTS_LANGUAGE\t\"English\"\n\n";
  while (cards.size() < (24u << 20)) cards += "bomb\n\t[trn]a card of the word bomb[/trn]\n\n";
  testing::writeGzipFile(dir / "cards.dsl.dz", cards);
  // Swapping with an empty temporary releases the 24 MiB buffer, which clear() would not promise
  // to do.
  std::string().swap(cards);
  testing::writeGzipBomb(dir / "zeros.dsl.dz", 64u << 20);
  writeText(dir / "dictzip.dsl", std::string(24u << 20, '\0'));
  ASSERT_EQ(runTool({"dictzip", (dir / "dictzip.dsl").string()}).exitCode, 0);

  const struct {
    const char* file;
    bool stepsOnly;  // inflated in steps (plain gzip) rather than chunk by chunk (dictzip)
  } cases[] = {{"cards.dsl.dz", true}, {"zeros.dsl.dz", true}, {"dictzip.dsl.dz", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The counters are shared by the whole process, so the peak is reset first and what is already
    // held is taken as the baseline.
    codec::Gzip::resetInflationPeak();
    const std::uint64_t before = codec::Gzip::inflationMemory().held;
    try {
      DSLDictionary d(dir / c.file);
      ADD_FAILURE() << "a bomb opened";
    } catch (const DSLError& e) {
      EXPECT_EQ(e.kind(), DSLError::Kind::fileNotReadable);
      EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
      EXPECT_EQ(e.path(), dir / c.file);
      const std::string what = e.what();
      EXPECT_NE(what.find("DSL file damaged"), std::string::npos) << what;
      EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
    }
    if (c.stepsOnly) {
      // The bound is 2 MiB above the baseline, although the texts inflate to 24 and 64 MiB, so a
      // reader that inflated the whole file before judging it would fail here.
      EXPECT_LE(codec::Gzip::inflationMemory().peak - before, std::uint64_t{2} << 20);
    }
  }
}

TEST(DSLDictionary, RefusesWhatItCannotRead) {
  TempDir dir;
  const auto sampleBytes = readBytes(dslFixture("sample.dsl"));
  std::vector<std::uint8_t> truncatedGzip;
  {
    const fs::path gz = toolOutput(dir, {"gzip", "-c", dslFixture("sample.dsl").string()}, "full.gz");
    truncatedGzip = readBytes(gz);
    // Half a gzip file keeps its valid start but loses the end of the data and the trailer, so the
    // failure shows only during inflation.
    truncatedGzip.resize(truncatedGzip.size() / 2);
  }
  std::vector<std::uint8_t> damagedDictzip;
  {
    fs::copy_file(dslFixture("sample.dsl"), dir / "dz.dsl");
    EXPECT_EQ(runTool({"dictzip", (dir / "dz.dsl").string()}).exitCode, 0);
    damagedDictzip = readBytes(dir / "dz.dsl.dz");
    // XOR with a non-zero value changes each of the eight bytes for certain, whatever they were.
    for (std::size_t i = damagedDictzip.size() / 2; i < damagedDictzip.size() / 2 + 8; ++i) damagedDictzip[i] ^= 0x5A;
  }
  // Five bytes follow the little-endian mark, so the final 'b' is half a code unit.
  std::vector<std::uint8_t> oddUtf16 = {0xFF, 0xFE, 'a', 0, '\n', 0, 'b'};
  // The bytes 0x00 0xD8 are the unit D800, a high surrogate, and the 'b' after it is not the low
  // surrogate it needs.
  std::vector<std::uint8_t> loneSurrogate = {0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0};
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. Because of the mark, the
  // error names utf8WithBOM and not utf8.
  std::vector<std::uint8_t> badAfterMark = {0xEF, 0xBB, 0xBF, 'w', '\n', '\t', 0xC3, 0x28};
  writeBytes(dir / "cut.dsl.dz", truncatedGzip);
  writeBytes(dir / "damaged.dsl.dz", damagedDictzip);
  writeBytes(dir / "odd.dsl", oddUtf16);
  writeBytes(dir / "surrogate.dsl", loneSurrogate);
  writeBytes(dir / "bad.dsl", badAfterMark);
  fs::create_directory(dir / "folder.dsl");

  // Each failure names the file, says why in its category, and keeps what went wrong underneath
  // (the file's own open error, the gzip codec's error) as its cause.
  using base::ErrorCategory;
  // Files that cannot be opened or inflated carry a cause. Encoding failures carry none, since the
  // decoder itself finds them. The cp1251 file has no mark and is therefore tried, and refused, as
  // UTF-8.
  const struct {
    fs::path path;
    DSLError expected;
    ErrorCategory category;
    bool hasCause;
  } cases[] = {
      {dir / "missing.dsl", DSLError::fileNotReadable(dir / "missing.dsl"), ErrorCategory::notFound, true},
      {dir / "folder.dsl", DSLError::fileNotReadable(dir / "folder.dsl"), ErrorCategory::unreadable, true},
      {dir / "cut.dsl.dz", DSLError::fileNotReadable(dir / "cut.dsl.dz"), ErrorCategory::malformed, true},
      {dir / "damaged.dsl.dz", DSLError::fileNotReadable(dir / "damaged.dsl.dz"), ErrorCategory::malformed, true},
      {dslFixture("cp1251.dsl"), DSLError::encodingFailure(DSLEncoding::utf8, dslFixture("cp1251.dsl")),
       ErrorCategory::malformed, false},
      {dir / "odd.dsl", DSLError::encodingFailure(DSLEncoding::utf16LE, dir / "odd.dsl"), ErrorCategory::malformed,
       false},
      {dir / "surrogate.dsl", DSLError::encodingFailure(DSLEncoding::utf16LE, dir / "surrogate.dsl"),
       ErrorCategory::malformed, false},
      {dir / "bad.dsl", DSLError::encodingFailure(DSLEncoding::utf8WithBOM, dir / "bad.dsl"), ErrorCategory::malformed,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      DSLDictionary d(c.path);
      ADD_FAILURE() << "opened";
    } catch (const DSLError& e) {
      EXPECT_EQ(e, c.expected) << e.what();
      EXPECT_EQ(e.category(), c.category) << base::describeChain(std::current_exception());
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.cause() != nullptr, c.hasCause) << base::describeChain(std::current_exception());
    }
  }
  // A damaged dictzip file is a gzip failure underneath.
  try {
    DSLDictionary d(dir / "damaged.dsl.dz");
    ADD_FAILURE() << "opened";
  } catch (const DSLError& e) {
    // rethrow_exception needs a non-null pointer; the table above expects a cause for this same
    // file.
    EXPECT_THROW(std::rethrow_exception(e.cause()), codec::GzipException);
  }
}

// An empty file is a valid dictionary with no cards, reported as plain UTF-8. A CR goes only
// directly before an LF, so the one between a and b remains in both the text and the entry.
TEST(DSLDictionary, EmptyFileAndLoneCarriageReturns) {
  TempDir dir;
  writeText(dir / "empty.dsl", "");
  const DSLDictionary empty(dir / "empty.dsl");
  EXPECT_EQ(empty.encoding(), DSLEncoding::utf8);
  EXPECT_EQ(empty.header(), DSLHeader{});
  EXPECT_EQ(empty.byteSize(), 0);
  EXPECT_FALSE(empty.entries().next());

  writeText(dir / "cr.dsl", "#NAME x\r\n\r\nw\r\n\ta\rb\r\n");
  const DSLDictionary cr(dir / "cr.dsl");
  EXPECT_EQ(cr.content(), "#NAME x\n\nw\n\ta\rb\n");
  EXPECT_EQ(entriesOf(cr), (std::vector<DSLEntry>{{{"w"}, "a\rb"}}));
}

// Decoding runs in pieces that end at line feeds, from input blocks of any size: the text must
// come out the same however the bytes arrive, across code units, surrogate pairs and CR LF.
TEST(DSLTextDecoder, BlockSizesDoNotChangeTheText) {
  std::string source;
  for (int i = 0; source.size() < 2'600'000; ++i) {
    // The literal is split after \x9F because the following e is a hex digit and would be read as
    // part of the escape. The characters take one, two and four bytes in UTF-8, and the four-byte
    // one is a surrogate pair in UTF-16.
    source += "Stra\xC3\x9F" "e \xF0\x9D\x84\x9E " + std::to_string(i) + " \xD0\xB4\xD0\xBE\xD0\xBC";
    source += (i % 3 == 0) ? "\r\n" : "\n";
    if (i == 5000) source += std::string(1'200'000, 'x') + "\r\n";  // one line longer than a piece
  }
  // An e with a combining acute accent, which the decoder must compose into the single character
  // é.
  source += "e\xCC\x81 last line without LF";
  std::string expected;
  // Builds the expected text independently of the decoder, by dropping each CR that stands before
  // an LF.
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    expected += source[i];
  }
  // Counts back from the end to the last line and replaces its first three bytes, e and the
  // two-byte accent, with the two bytes of é.
  expected.replace(expected.size() - std::string_view("e\xCC\x81 last line without LF").size(), 3, "\xC3\xA9");

  struct Form {
    DSLEncoding encoding;
    std::string bytes;
  };
  const Form forms[] = {
      {DSLEncoding::utf8, source},
      {DSLEncoding::utf8WithBOM, "\xEF\xBB\xBF" + source},
      {DSLEncoding::utf16LE, "\xFF\xFE" + text::encodeUtf16(source, text::Utf16Order::littleEndian)},
      {DSLEncoding::utf16BE, "\xFE\xFF" + text::encodeUtf16(source, text::Utf16Order::bigEndian)},
  };
  for (const auto& form : forms) {
    // Blocks of 3 and 65537 bytes are odd, so two-byte units and surrogate pairs get split between
    // calls; the last size passes everything at once.
    for (const std::size_t block : {std::size_t{3}, std::size_t{65537}, form.bytes.size()}) {
      SCOPED_TRACE(std::string(encodingName(form.encoding)) + " in blocks of " + std::to_string(block));
      // The small blocks also run with 0 in place of the real size, so the text must not depend on
      // that figure.
      DSLTextDecoder decoder("x.dsl", block == 3 ? 0 : form.bytes.size(), kLongLineBytes, &pooled());
      const auto bytes = text::asBytes(form.bytes);
      for (std::size_t at = 0; at < bytes.size(); at += block) {
        decoder.feed(bytes.subspan(at, std::min(block, bytes.size() - at)));
      }
      const std::string text = decoder.finish();
      EXPECT_EQ(decoder.encoding(), form.encoding);
      // The count covers the bytes as fed, with the mark and the dropped CRs included.
      EXPECT_EQ(decoder.byteSize(), form.bytes.size());
      // EXPECT_TRUE keeps megabytes of text out of the failure message, which gives the offset of
      // the first difference instead.
      EXPECT_TRUE(text == expected) << "text differs at "
                                    << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
    }
  }
}

// A line longer than the decoder takes whole is cut between characters, never inside one.
TEST(DSLTextDecoder, OverlongLinesAreCutBetweenCharacters) {
  std::string line = "w\n\t";
  while (line.size() < 5'000'000) line += "a\xC3\xA9\xF0\x9D\x84\x9E\xE2\x82\xAC";
  const std::string forms[] = {line, "\xFF\xFE" + text::encodeUtf16(line, text::Utf16Order::littleEndian),
                               "\xFE\xFF" + text::encodeUtf16(line, text::Utf16Order::bigEndian)};
  for (const std::string& bytes : forms) {
    for (const std::size_t block : {std::size_t{65537}, bytes.size()}) {
      // The limit of 2 MiB is less than half of the 5,000,000 byte line, so the line has to be cut
      // more than once, and the joined pieces must still equal the input.
      DSLTextDecoder decoder("long.dsl", bytes.size(), 2 << 20, &pooled());
      const auto view = text::asBytes(bytes);
      for (std::size_t at = 0; at < view.size(); at += block) decoder.feed(view.subspan(at, std::min(block, view.size() - at)));
      EXPECT_TRUE(decoder.finish() == line) << encodingName(decoder.encoding()) << " in blocks of " << block;
    }
  }
}

// Empty files are enough, because discovery goes by name and existence and does not open the
// archive. A .dz ending is removed in either case before .files.zip is added, and other endings
// such as .txt stay part of the name.
TEST(DSLDictionary, DiscoversTheResourceArchive) {
  TempDir dir;
  writeText(dir / "x.dsl.files.zip", "");
  writeText(dir / "y.txt.files.zip", "");
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"x.dsl", dir / "x.dsl.files.zip"},
      {"x.dsl.dz", dir / "x.dsl.files.zip"},
      {"x.dsl.DZ", dir / "x.dsl.files.zip"},
      {"y.txt", dir / "y.txt.files.zip"},
      {"z.dsl", std::nullopt},
      {"z.dsl.dz", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(DSLDictionary::discoverBundleURL(dir / name), expected) << name;
  }
}

}  // namespace
}  // namespace tarnwick::dsl
