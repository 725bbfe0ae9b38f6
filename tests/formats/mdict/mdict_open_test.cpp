// Opening: the header, the key and record sections, and damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "files.h"
#include "formats/mdict/mdict_dictionary.h"
#include "mdict_test_support.h"
#include "temp_dir.h"

namespace tarnwick::mdict {
namespace {

namespace w = testing::mdict_writer;
using Kind = MDictError::Kind;

w::Bytes bytesOf(std::string_view s) { return w::Bytes(s.begin(), s.end()); }

// Six articles in the order the file stores them, sorted without regard to case or accents. Tests
// rely on this order and on the record sizes (12, 18, 14, 11, 13 and 12 bytes, 80 in all), so a
// new record changes the expected numbers.
const std::vector<w::Record>& sampleRecords() {
  static const std::vector<w::Record> records = {
      {"apple", bytesOf("<p>Apfel</p>")},   {"Bank", bytesOf("<p>bank, bench</p>")},
      {"cherry", bytesOf("<p>Kirsche</p>")}, {"dog", bytesOf("<p>Hund</p>")},
      {"Éclair", bytesOf("<p>Eclair</p>")},  {"fig", bytesOf("<p>Feige</p>")},
  };
  return records;
}

// The small blocks make even six records span several: two keys to a block give three key blocks.
// These two settings replace whatever the caller put in `o`; its other fields are kept.
w::Written sample(w::Options o = {}) {
  o.keysPerBlock = 2;
  o.recordBlockBytes = 20;
  return w::write(sampleRecords(), o);
}

std::shared_ptr<const MDictDictionary> openBytes(const w::Bytes& bytes) {
  return std::make_shared<const MDictDictionary>("/d/sample.mdx",
                                                 std::make_shared<const codec::MemoryByteSource>(bytes));
}

// Gives the refusal as a value, so that a test can compare it, or nothing when the bytes open.
// Only MDictError is caught: another exception type escapes and fails the test that called.
std::optional<MDictError> openError(const w::Bytes& bytes) {
  try {
    openBytes(bytes);
  } catch (const MDictError& e) {
    return e;
  }
  return std::nullopt;
}

// A file of less than 1 MiB refused when it opens, saying it is a decompression bomb.
void expectRefusedAsABomb(const w::Bytes& bytes) {
  ASSERT_LT(bytes.size(), 1u << 20);
  const auto error = openError(bytes);
  ASSERT_TRUE(error) << "a bomb opened";
  // Plain damage and blocks over the size cap have this kind too, so the category and the message
  // must be checked to tell a bomb from them.
  EXPECT_EQ(error->kind(), Kind::decompressionFailed);
  EXPECT_EQ(error->category(), base::ErrorCategory::malformed);
  EXPECT_NE(std::string(error->what()).find("decompression bomb"), std::string::npos) << error->what();
}

// Overwrites `width` bytes in place, most significant first: 0xFFFFFFF0 with width 4 becomes FF FF
// FF F0. The caller keeps at + width inside the buffer; bits of `value` above the width are
// dropped.
void putBE(w::Bytes& b, std::size_t at, std::uint64_t value, int width = 8) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Reads eight bytes, whatever the field's real width. For a four-byte field, such as the header
// length at offset 0, the caller shifts the result right by 32 to drop the four bytes after it.
std::uint64_t getBE(const w::Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}

TEST(MDictOpen, ReadsEveryKeyAndTheRecordTable) {
  const auto file = sample();
  const auto d = openBytes(file.bytes);
  ASSERT_EQ(d->keys().size(), 6u);
  EXPECT_EQ(d->keys()[4], (MDictKeyEntry{"Éclair", 12 + 18 + 14 + 11}));  // after four records
  EXPECT_EQ(d->declaredKeyCount(), 6u);
  EXPECT_EQ(d->declaredKeyBlockCount(), 3u);
  EXPECT_EQ(d->byteSize(), static_cast<std::int64_t>(file.bytes.size()));
  ASSERT_TRUE(d->recordSection());
  EXPECT_EQ(d->recordSection()->blocks.size(), file.layout.recordBlockCount);
  EXPECT_EQ(d->recordSection()->declaredEntryCount, 6u);
  std::uint64_t total = 0;
  // The decoded sizes add up to 80 bytes; the table must report that sum, not the compressed size.
  for (const auto& r : sampleRecords()) total += r.data.size();
  EXPECT_EQ(d->recordSection()->totalDecompressedSize, total);
  EXPECT_EQ(d->recordSection()->blocks.front().fileOffset, static_cast<std::int64_t>(file.layout.recordBlocks));
  // The key is stored as "Éclair" and asked for as "eclair": look-up folds both case and accents,
  // while keys() above keeps the stored spelling.
  EXPECT_EQ(d->lookupExact("eclair").at(0).markup, dict::EntryMarkup::html("<p>Eclair</p>"));

  // No records at all: an empty record table.
  const auto empty = openBytes(w::write({}).bytes);
  EXPECT_EQ(empty->headwordCount(), 0u);
  ASSERT_TRUE(empty->recordSection());
  EXPECT_EQ(empty->recordSection()->totalDecompressedSize, 0u);
  EXPECT_TRUE(empty->lookupExact("apple").empty());
  EXPECT_FALSE(empty->resourceForPath("/a.png"));
}

TEST(MDictOpen, HeaderAttributes) {
  // Pins the parser's rules: the last of two equal names wins, entities stay undecoded, a
  // single-quoted value is skipped, and an empty double-quoted value is kept rather than treated
  // as absent.
  const auto attrs = MDictHeader::parseAttributes(
      "<Dictionary Title=\"One\" Title=\"Two\" Description=\"A &amp; B\" Single='x' Empty=\"\"/>");
  EXPECT_EQ(attrs.at("Title"), "Two");
  EXPECT_EQ(attrs.at("Description"), "A &amp; B");
  EXPECT_EQ(attrs.count("Single"), 0u);
  EXPECT_EQ(attrs.at("Empty"), "");

  w::Options o;
  o.extraHeaderText = " KeyCaseSensitive=\"yes\"";
  const auto d = openBytes(sample(o).bytes);
  EXPECT_TRUE(d->header().keyCaseSensitive);
  EXPECT_TRUE(d->header().stripKey);
  EXPECT_EQ(d->header().engineVersion, "2.0");
  EXPECT_EQ(d->header().encrypted, MDictEncryption::none);
  // The 8 bytes around the XML text are the four-byte length before it and the four-byte checksum
  // after it.
  EXPECT_EQ(d->header().totalHeaderBytes, d->header().xmlByteLength + 8);
  // Look-up folds case whatever the header says.
  EXPECT_EQ(d->lookupExact("APPLE").size(), 1u);
}

TEST(MDictOpen, KeyEncodings) {
  const struct {
    const char* encoding;
    const char* format;
    // No value means that resolving must throw. The spelling of a named encoding is matched
    // without regard to case or hyphen; with no encoding named the format decides: empty gives
    // UTF-16, "Html" gives UTF-8.
    std::optional<KeyEncoding> want;
  } cases[] = {
      {"UTF-8", "Html", KeyEncoding::utf8}, {"utf8", "", KeyEncoding::utf8},     {"Utf16", "Html", KeyEncoding::utf16},
      {"UTF-16", "", KeyEncoding::utf16},   {"", "", KeyEncoding::utf16},        {"", "Html", KeyEncoding::utf8},
      {"GBK", "Html", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.want) {
      EXPECT_EQ(resolveKeyEncoding(c.encoding, c.format), *c.want) << c.encoding << "/" << c.format;
    } else {
      EXPECT_THROW(resolveKeyEncoding(c.encoding, c.format), MDictError);
    }
  }
  // The second string has no closing zero: the reader takes what is left as the string and ends
  // exactly at the end of the data.
  const w::Bytes utf8NoEnd = {'a', 'b', 0, 'c', 'd'};
  MDictByteReader r8(utf8NoEnd);
  EXPECT_EQ(readNullTerminatedString(r8, KeyEncoding::utf8), "ab");
  EXPECT_EQ(readNullTerminatedString(r8, KeyEncoding::utf8), "cd");
  EXPECT_TRUE(r8.atEnd());
  // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue. Invalid text reads as an empty
  // string and does not throw.
  const w::Bytes bad = {0xC3, 0x28, 0};
  MDictByteReader rb(bad);
  EXPECT_EQ(readNullTerminatedString(rb, KeyEncoding::utf8), "");
  // One whole UTF-16 unit, then half of another. Unlike the unterminated UTF-8 above, this is an
  // error: one more byte is needed and none is left, hence (1, 0).
  const w::Bytes utf16Odd = {'a', 0, 'b'};
  MDictByteReader r16(utf16Odd);
  try {
    readNullTerminatedString(r16, KeyEncoding::utf16);
    ADD_FAILURE();
  } catch (const MDictError& e) {
    EXPECT_EQ(e, MDictError::unexpectedEndOfFile(1, 0));
  }
}

// Damaged and hostile files fail with the error their damage calls for.
TEST(MDictOpen, DamagedFilesFailWithTheirError) {
  // Header changes go through the writer, which lays out a whole new file around them. `patched`
  // below instead changes bytes of a finished copy, so every other field still describes the
  // undamaged file.
  const auto withHeader = [](std::function<void(w::Options&)> edit) {
    w::Options o;
    edit(o);
    return sample(o).bytes;
  };
  const w::Written base = sample();
  const auto& L = base.layout;
  const auto cut = [&base](std::size_t size) { return w::Bytes(base.bytes.begin(), base.bytes.begin() + size); };
  const auto patched = [&base](std::function<void(w::Bytes&)> edit) {
    w::Bytes b = base.bytes;
    edit(b);
    return b;
  };
  // The key section starts with eight-byte numbers: key block count at +0, key count at +8, then
  // the decoded (+16) and stored (+24) sizes of the key-block information. The patches below aim
  // at these offsets.
  const std::uint64_t infoStored = getBE(base.bytes, L.keySection + 24);
  const std::uint64_t recordInfoSize = getBE(base.bytes, L.recordSection + 16);

  // For cut files the expected error carries the bytes needed and the bytes left. Cutting 10 bytes
  // into the key section leaves the first number whole and 2 bytes of the second, so (8, 2);
  // cutting the file at 20 leaves 16 after the four-byte header length.
  const struct {
    const char* name;
    w::Bytes bytes;
    MDictError want;
  } cases[] = {
      {"three bytes", cut(3), MDictError::unexpectedEndOfFile(4, 3)},
      {"header text cut", cut(20), MDictError::unexpectedEndOfFile(getBE(base.bytes, 0) >> 32, 16)},
      {"absurd header length", patched([](w::Bytes& b) { putBE(b, 0, 0xFFFFFFF0u, 4); }),
       MDictError::unexpectedEndOfFile(0xFFFFFFF0u, static_cast<std::int64_t>(base.bytes.size() - 4))},
      {"key section cut", cut(L.keySection + 10), MDictError::unexpectedEndOfFile(8, 2)},
      {"key-block information cut", cut(L.keyInfo + 5),
       MDictError::unexpectedEndOfFile(static_cast<std::int64_t>(infoStored), 5)},
      {"key blocks cut", cut(L.keyBlocks + 5), MDictError::unexpectedEndOfFile(0, 0)},  // kind only
      {"record section cut", cut(L.recordSection + 10), MDictError::unexpectedEndOfFile(8, 2)},
      {"record table cut", cut(L.recordInfo + 3),
       MDictError::unexpectedEndOfFile(static_cast<std::int64_t>(recordInfoSize), 3)},
      {"record blocks cut", cut(base.bytes.size() - 1), MDictError::decompressionFailed()},
      {"2^63 keys", patched([&](w::Bytes& b) { putBE(b, L.keySection + 8, std::uint64_t{1} << 63); }),
       MDictError::decompressionFailed()},
      {"huge information", patched([&](w::Bytes& b) { putBE(b, L.keySection + 16, std::uint64_t{1} << 40); }),
       MDictError::decompressionFailed()},
      {"200 MiB information from a few bytes",
       patched([&](w::Bytes& b) { putBE(b, L.keySection + 16, std::uint64_t{200} << 20); }),
       MDictError::decompressionFailed()},
      {"information past the file", patched([&](w::Bytes& b) { putBE(b, L.keySection + 24, 1u << 20); }),
       MDictError::decompressionFailed()},
      {"1000 key blocks", patched([&](w::Bytes& b) { putBE(b, L.keySection, 1000); }),
       MDictError::decompressionFailed()},
      {"2^40 record blocks", patched([&](w::Bytes& b) { putBE(b, L.recordSection, std::uint64_t{1} << 40); }),
       MDictError::decompressionFailed()},
      {"huge record block", patched([&](w::Bytes& b) { putBE(b, L.recordInfo + 8, std::uint64_t{1} << 40); }),
       MDictError::decompressionFailed()},
      {"LZO information", patched([&](w::Bytes& b) { b[L.keyInfo] = 1; }), MDictError::unsupportedCompression(1)},
      {"damaged zlib", patched([&](w::Bytes& b) { b[L.keyInfo + 12] ^= 0xFF; }), MDictError::decompressionFailed()},
      {"enciphered, wrong checksum",
       [&] {
         w::Options o;
         o.encrypted = "2";
         w::Written e = sample(o);
         // Bytes 4 to 7 of a block are its checksum. In MDict files the cipher key of this
         // information is derived from that checksum, so one flipped bit makes the whole block
         // decipher to garbage.
         e.bytes[e.layout.keyInfo + 5] ^= 0x01;
         return e.bytes;
       }(),
       MDictError::decompressionFailed()},
      {"Encrypted No", withHeader([](w::Options& o) { o.encrypted = "No"; }),
       MDictError::unsupportedEncryptionAttribute("No")},
      {"Encrypted 1", withHeader([](w::Options& o) { o.encrypted = "1"; }),
       MDictError::registrationKeyRequired("1")},
      {"Encrypted 3", withHeader([](w::Options& o) { o.encrypted = "3"; }),
       MDictError::registrationKeyRequired("3")},
      {"Encoding GBK", withHeader([](w::Options& o) { o.encoding = "GBK"; }),
       MDictError::unsupportedKeyEncoding("GBK")},
      {"lone surrogate in the header", patched([](w::Bytes& b) { b[6] = 0x00; b[7] = 0xD8; }),
       MDictError::headerXMLDecodingFailed()},
  };
  for (const auto& c : cases) {
    const auto error = openError(c.bytes);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->kind(), c.want.kind()) << c.name << ": " << error->what();
    // Full equality also compares byte counts and quoted attribute values. The cut key blocks are
    // held to the kind alone, so the (0, 0) in their entry is never compared.
    if (std::string_view(c.name) != "key blocks cut") {
      EXPECT_EQ(*error, c.want) << c.name << ": " << error->what();
    }
  }
}

// Key blocks that claim far more keys than their compressed bytes can plausibly hold (one word's
// key 1.4 million times, about 18 MiB of keys in kilobytes) are refused before any is decoded,
// saying why.
TEST(MDictOpen, KeyBlocksPastWhatTheirCompressedBytesCanHoldAreABomb) {
  const std::vector<w::Key> keys(1'400'000, w::Key{"bomb", 0});
  w::Options o;
  // Seven key blocks. Each key takes 13 bytes decoded (an eight-byte offset, "bomb" and a zero),
  // so a block claims 2.6 million bytes of one repeating pattern, which compresses extremely well.
  o.keysPerBlock = 200'000;
  const w::Written file = w::writeRaw(keys, {bytesOf("<p>x</p>")}, o);
  expectRefusedAsABomb(file.bytes);
}

// A record block is inflated whole when one of its records is read: one that claims 200 MiB of
// zeros from a few hundred kilobytes used to open (and be inflated at the first look-up); it is
// refused at opening now, saying why.
TEST(MDictOpen, ARecordBlockPastWhatItsCompressedBytesCanHoldIsABomb) {
  w::Bytes zeros(200u << 20, 0);
  const std::string article = "<p>x</p>";
  // A real article at the front, with zeros after it. Deflate shrinks such a run about a
  // thousandfold, which keeps the file under the 1 MiB that expectRefusedAsABomb demands.
  std::copy(article.begin(), article.end(), zeros.begin());
  const w::Written file = w::writeRaw({w::Key{"bomb", 0}}, {zeros}, w::Options{});
  expectRefusedAsABomb(file.bytes);
}

// A record block that claims more than any block may hold (256 MiB) from compressed bytes that
// could hold it as text (about 270 times them, under the ratio): refused as needing more memory
// than the library may use (tooLarge), not as damaged.
TEST(MDictOpen, ARecordBlockPastTheBlockCapIsRefusedAsTooLargeNotAsABomb) {
  // Random bytes hardly compress, so the block stays near 1.2 million bytes in the file and the
  // size claimed below is not an implausible ratio. The fixed seed makes each run build the same
  // file.
  w::Bytes noise(1'200'000);
  std::mt19937 rng(5);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(rng());
  const std::string article = "<p>x</p>";
  std::copy(article.begin(), article.end(), noise.begin());
  w::Written file = w::writeRaw({w::Key{"big", 0}}, {noise}, w::Options{});
  // Only the table entry changes, to 320 MiB; the block itself still decodes to 1.2 million bytes.
  // The refusal therefore rests on the declared size.
  putBE(file.bytes, file.layout.recordInfo + 8, std::uint64_t{320} << 20);  // its decoded size
  const auto error = openError(file.bytes);
  ASSERT_TRUE(error) << "a block past the cap opened";
  EXPECT_EQ(error->kind(), Kind::decompressionFailed);
  EXPECT_EQ(error->category(), base::ErrorCategory::tooLarge) << error->what();
  EXPECT_NE(std::string(error->what()).find("needs more memory than the library may use"), std::string::npos)
      << error->what();
  EXPECT_EQ(std::string(error->what()).find("bomb"), std::string::npos) << error->what();
}

TEST(MDictOpen, StoredBlockOfTheWrongLength) {
  w::Options o;
  // Type 0 stores blocks uncompressed, which lets the test patch the information as plain bytes.
  // It also means no decompressor is there to notice a wrong length.
  o.infoBlockType = 0;
  o.keyBlockType = 0;
  w::Written file = sample(o);
  // The first information entry: 8 + 2 + "apple\0" + 2 + "Bank\0", then the stored and the
  // decoded size of the first key block.
  const std::size_t decoded = file.layout.keyInfo + 8 + 8 + 2 + 6 + 2 + 5 + 8;
  // The leading 8 + 8 in the sum are the block's type and checksum, then the entry's key count.
  // The entry now claims one byte less than the block holds, and the mismatch must be refused, not
  // cut to fit.
  putBE(file.bytes, decoded, getBE(file.bytes, decoded) - 1);
  const auto error = openError(file.bytes);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, MDictError::decompressionFailed());
}

TEST(MDictOpen, ChecksumsAreNotVerified) {
  const w::Written base = sample();
  w::Bytes b = base.bytes;
  b[base.layout.keySection - 1] ^= 0xFF;   // header checksum
  b[base.layout.keyInfo - 1] ^= 0xFF;      // key section checksum
  b[base.layout.recordBlocks + 5] ^= 0xFF; // first record block checksum
  const auto d = openBytes(b);
  // "apple" lies in the first record block, so this look-up has to read the block whose checksum
  // was changed.
  EXPECT_EQ(d->lookupExact("apple").at(0).markup, dict::EntryMarkup::html("<p>Apfel</p>"));
}

// Every cut and many random byte changes: an error or a working dictionary, never a crash.
TEST(MDictOpen, HostileBytesNeverCrash) {
  w::Options o;
  // Enciphered key information sends the damaged bytes through deciphering as well as parsing.
  o.encrypted = "2";
  const w::Written base = sample(o);
  // Stops one byte short of the full size: every proper prefix, the empty file included, must be
  // refused.
  for (std::size_t size = 0; size < base.bytes.size(); ++size) {
    EXPECT_TRUE(openError(w::Bytes(base.bytes.begin(), base.bytes.begin() + size))) << size;
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    w::Bytes b = base.bytes;
    // One to four changes a round, from a fixed seed so that a failing round can be repeated.
    for (int k = 0; k < 1 + round % 4; ++k) b[random() % b.size()] = static_cast<std::uint8_t>(random());
    try {
      const auto d = openBytes(b);
      // Damage inside a record block may show only when it is read, so the opened dictionary is
      // queried too. An MDictError is an accepted outcome here.
      for (const auto& r : sampleRecords()) d->lookupExact(r.headword);
      d->prefixMatching("a", 10);
      d->resourceForPath("/x.png");
    } catch (const MDictError&) {
    }
  }
}

TEST(MDictOpen, FromDiskReopenAndDeclaredCount) {
  tarnwick::testing::TempDir dir;
  const w::Written base = sample();
  tarnwick::testing::writeBytes(dir / "good.mdx", base.bytes);
  const MDictDictionary good(dir / "good.mdx");
  EXPECT_EQ(good.title(), "Test dictionary");
  EXPECT_EQ(MDictDictionary::declaredKeyCountAt(dir / "good.mdx"), 6u);
  // The probe answers a missing file with no value, where the constructor below throws.
  EXPECT_FALSE(MDictDictionary::declaredKeyCountAt(dir / "missing.mdx"));
  try {
    MDictDictionary missing(dir / "missing.mdx");
    ADD_FAILURE();
  } catch (const MDictError& e) {
    EXPECT_EQ(e, MDictError::fileNotReadable(dir / "missing.mdx"));
  }

  // The key section damaged: a full open fails, a reopening with the kept tables works.
  w::Bytes damaged = base.bytes;
  putBE(damaged, base.layout.keySection, 1000);
  tarnwick::testing::writeBytes(dir / "damaged.mdx", damaged);
  EXPECT_TRUE(openError(damaged));
  // Given the keys and record table of the good file, this constructor does not need the key
  // section: the block count is 0, not the 1000 written there, and records are still read from the
  // damaged file.
  const MDictDictionary reopened(dir / "damaged.mdx", good.keys(), *good.recordSection());
  EXPECT_EQ(reopened.declaredKeyCount(), 6u);
  EXPECT_EQ(reopened.declaredKeyBlockCount(), 0u);
  EXPECT_EQ(reopened.lookupExact("bank").at(0).markup, dict::EntryMarkup::html("<p>bank, bench</p>"));

  // A registration-key dictionary does not open, yet its declared count can be probed.
  w::Options o;
  o.encrypted = "1";
  tarnwick::testing::writeBytes(dir / "registered.mdx", sample(o).bytes);
  EXPECT_EQ(MDictDictionary::declaredKeyCountAt(dir / "registered.mdx"), 6u);
  w::Bytes absurd = base.bytes;
  // 2^63 is one more than a signed 64-bit number can hold; the probe gives no count for it.
  putBE(absurd, base.layout.keySection + 8, std::uint64_t{1} << 63);
  tarnwick::testing::writeBytes(dir / "absurd.mdx", absurd);
  EXPECT_FALSE(MDictDictionary::declaredKeyCountAt(dir / "absurd.mdx"));
}

}  // namespace
}  // namespace tarnwick::mdict
