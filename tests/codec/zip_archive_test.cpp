/*
 * Checks that ZipArchive reads archives written by the zip tool and reports the expected error for
 * damaged copies of them. The fixture packs one small folder in three ways and keeps the source
 * bytes for comparison. Damage is done in memory: centralRecord finds a member's directory record,
 * and the tests overwrite fields at fixed offsets from it or from the end record. Directory damage
 * is expected to surface while the archive is constructed, entry damage only when that entry is
 * extracted, so openError and extractError each catch at one of these two stages and hand the
 * exception's content back for comparison.
 */
#include "base/error.h"
#include "codec/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;

// Position of the central-directory record of `name`.
std::size_t centralRecord(const Bytes& zip, std::string_view name) {
  // The fixed part of a central-directory record is 46 bytes and the name follows it. The bound
  // keeps both inside the buffer, so the reads below need no checks of their own.
  for (std::size_t pos = 0; pos + 46 + name.size() <= zip.size(); ++pos) {
    // The signature alone would match the first record, so the name has to match too. The
    // little-endian length at offset 28 must also be equal, otherwise looking for "a.txt" would
    // accept a record whose longer name merely starts with it.
    if (zip[pos] == 'P' && zip[pos + 1] == 'K' && zip[pos + 2] == 1 && zip[pos + 3] == 2 &&
        std::equal(name.begin(), name.end(), zip.begin() + pos + 46,
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) &&
        static_cast<std::size_t>(zip[pos + 28] | (zip[pos + 29] << 8)) == name.size()) {
      return pos;
    }
  }
  // This failure is not fatal: the caller goes on with offset 0, so later messages from the same
  // test may only be a consequence of this one.
  ADD_FAILURE() << "no record for " << name;
  return 0;
}

ZipError openError(const Bytes& data) {
  // Only the constructor runs inside the try, so an error raised later, during extraction, cannot
  // be mistaken for a refusal to open.
  try {
    ZipArchive(std::make_shared<const MemoryByteSource>(data), "test.zip");
  } catch (const ZipException& e) {
    return e.error();
  }
  // Reached when the constructor did not throw. The value returned next is a filler that no caller
  // of this helper expects, and the failure is already recorded.
  ADD_FAILURE() << "opened";
  return ZipError::decompressionFailed;
}

// Returns the whole exception rather than its code, because callers also compare the method and
// the category. A name that is not found gives nullopt without throwing, and so ends in the
// failure below as well.
ZipException extractError(const ZipArchive& zip, std::string_view name) {
  try {
    zip.bytesForName(name);
  } catch (const ZipException& e) {
    return e;
  }
  // The failure must be recorded here: several tests expect decompressionFailed, so the filler
  // exception alone could pass for a real result.
  ADD_FAILURE() << "extracted " << name;
  return ZipException(ZipError::decompressionFailed);
}

// Archives made by the real zip tool from a small folder.
class ZipFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto src = dir_ / "src";
    std::filesystem::create_directories(src / "img");
    std::filesystem::create_directories(src / "sounds");
    std::string text;
    // Repetitive text gives the deflated archive something to compress. It comes to 45,458 bytes:
    // 2,000 lines of 21 fixed characters, with one digit on 542 lines and two on 1,458.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of the article\n";
    // Tests refer to these by index (0 is a.txt, 1 is img/a.png, 2 is sounds/a.wav), so keep the
    // order. The accented name is split into two literals because a hex escape takes in every hex
    // digit after it, and the "c" of "clair" is one.
    files_ = {{"a.txt", bytesOf(text)},
              {"img/a.png", testutil::randomBytes(3000)},
              {"sounds/a.wav", testutil::randomBytes(500, 3)},
              {"empty.txt", {}},
              {"\xC3\x89" "clair.txt", bytesOf("pastry\n")}};
    for (const auto& [name, bytes] : files_) testing::writeBytes(src / name, bytes);
    zipWith("deflated.zip", {});
    zipWith("stored.zip", {"-0"});
    zipWith("zip64.zip", {"-fz"});
  }

  // Runs zip inside src so that members get relative names, while the archive itself goes beside
  // src and is never packed into itself. `input` becomes the tool's standard input, which is where
  // -z reads the archive comment.
  Bytes zipWith(const std::string& archive, std::vector<std::string> options,
                std::vector<std::string> names = {"a.txt", "img", "sounds", "empty.txt",
                                                  "\xC3\x89" "clair.txt"},
                const std::string& input = {}) {
    std::vector<std::string> argv = {"zip", "-q", "-r", "-X"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((dir_ / archive).string());
    argv.insert(argv.end(), names.begin(), names.end());
    EXPECT_EQ(testing::runTool(argv, dir_ / "src", input).exitCode, 0) << archive;
    return testing::readBytes(dir_ / archive);
  }

  testing::TempDir dir_;
  std::vector<std::pair<std::string, Bytes>> files_;
};

TEST_F(ZipFixture, ExtractsStoredDeflatedAndZip64Entries) {
  for (const char* archive : {"deflated.zip", "stored.zip", "zip64.zip"}) {
    const ZipArchive zip(dir_ / archive);
    EXPECT_EQ(zip.url(), dir_ / archive);
    // The directory's order is not part of the check, hence the sort. zip -r also records the
    // folders img/ and sounds/, yet just the five files are expected in the list.
    auto names = zip.filenames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "empty.txt", "img/a.png", "sounds/a.wav",
                                               "\xC3\x89" "clair.txt"}))
        << archive;
    for (const auto& [name, bytes] : files_) EXPECT_EQ(zip.bytesForName(name), bytes) << archive << " " << name;
  }
}

TEST_F(ZipFixture, NameLookupFallbacks) {
  // An entry stored with a backslash as separator.
  Bytes data = testing::readBytes(dir_ / "deflated.zip");
  // The name occurs in both the local header and the central directory, so every occurrence is
  // changed. Offset 6 is the slash after "sounds"; a one-byte replacement leaves all lengths and
  // offsets valid.
  for (std::size_t pos = 0; pos + 9 <= data.size(); ++pos) {
    if (std::equal(data.begin() + pos, data.begin() + pos + 9, "sounds/a.")) data[pos + 6] = '\\';
  }
  const ZipArchive zip(std::make_shared<const MemoryByteSource>(data), "poked.zip");
  struct Case {
    const char* request;
    std::optional<std::string> found;
  } cases[] = {
      {"img/a.png", "img/a.png"},
      {"/img/a.png", "img/a.png"},
      {"\\img/a.png", "img/a.png"},
      {"img\\a.png", "img/a.png"},
      {"sounds/a.wav", "sounds\\a.wav"},
      {"/sounds/a.wav", "sounds\\a.wav"},
      {"IMG/A.PNG", "img/a.png"},
      {"\xC3\xA9" "CLAIR.TXT", "\xC3\x89" "clair.txt"},
      {"img/", std::nullopt},
      {"sounds/", std::nullopt},
      {"", std::nullopt},
      {"img/b.png", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto entry = zip.entryNamed(c.request);
    // Compares the name as stored, not as requested, which shows which entry a fallback reached:
    // "/sounds/a.wav" has to come back as the entry with the backslash.
    EXPECT_EQ(entry ? std::optional(entry->filename) : std::nullopt, c.found) << c.request;
  }
  EXPECT_EQ(zip.bytesForName("nothing here"), std::nullopt);
  EXPECT_EQ(zip.bytesForName("IMG\\A.PNG"), std::nullopt);  // case folding keeps separators
  // This one succeeds because the stored name already has a backslash, so case folding alone is
  // enough.
  EXPECT_EQ(zip.bytesForName("Sounds\\A.wav"), files_[2].second);
}

TEST_F(ZipFixture, ALaterRecordOfTheSameNameWins) {
  Bytes data = testing::readBytes(dir_ / "stored.zip");
  const std::size_t record = centralRecord(data, "empty.txt");  // after img/a.png in the directory
  // The test is meaningful only if the renamed record comes after the real one.
  ASSERT_GT(record, centralRecord(data, "img/a.png"));
  // Both names are 9 bytes long, so the new one fits without touching the length field. The local
  // header still says empty.txt.
  std::copy_n("img/a.png", 9, data.begin() + record + 46);
  const ZipArchive zip(std::make_shared<const MemoryByteSource>(data), "dup.zip");
  // Five files, two of which now share a name, leave four. The empty content expected next is that
  // of the later record.
  EXPECT_EQ(zip.filenames().size(), 4u);
  EXPECT_EQ(zip.bytesForName("img/a.png"), Bytes{});
}

TEST_F(ZipFixture, CommentsAndTrailingBytes) {
  // With a comment the end record no longer occupies the last 22 bytes, so it has to be searched
  // for.
  const Bytes commented = zipWith("comment.zip", {"-z"}, {"a.txt"}, std::string(100, 'c') + "\n");
  const ZipArchive zip(std::make_shared<const MemoryByteSource>(commented), "c.zip");
  EXPECT_EQ(zip.bytesForName("a.txt"), files_[0].second);
  // One byte more and the recorded comment length no longer reaches the end of the file, which is
  // enough for the end record to be rejected.
  EXPECT_EQ(openError(testutil::concat(commented, {0})), ZipError::endOfCentralDirectoryNotFound);

  // An end record of 22 bytes with all counts zero is a complete, empty archive.
  Bytes empty = {'P', 'K', 5, 6};
  empty.resize(22);
  EXPECT_TRUE(ZipArchive(std::make_shared<const MemoryByteSource>(empty), "e.zip").filenames().empty());
}

TEST_F(ZipFixture, LatinOneNamesAreRead) {
  testing::writeBytes(dir_ / "src" / "caf\xE9.txt", bytesOf("coffee\n"));
  const ZipArchive zip(std::make_shared<const MemoryByteSource>(zipWith("latin.zip", {}, {"caf\xE9.txt"})),
                       "latin.zip");
  // The lone byte E9 is not valid UTF-8, so it is read as Latin-1 and returned as the UTF-8 pair
  // C3 A9. The lookup below then shows that case folding covers accented letters too.
  EXPECT_EQ(zip.filenames(), std::vector<std::string>{"caf\xC3\xA9.txt"});
  EXPECT_EQ(zip.bytesForName("CAF\xC3\x89.TXT"), bytesOf("coffee\n"));
}

TEST_F(ZipFixture, DamagedDirectoriesAreRefused) {
  const Bytes stored = testing::readBytes(dir_ / "stored.zip");
  const Bytes zip64 = testing::readBytes(dir_ / "zip64.zip");
  // These archives have no comment, so the end record is exactly the last 22 bytes. Its directory
  // size is at offset 12 and its directory offset at 16; in the ZIP64 archive the 20-byte locator
  // comes just before it.
  const std::size_t end = stored.size() - 22;
  const std::size_t first = centralRecord(stored, "a.txt");
  struct Case {
    const char* what;
    Bytes base;
    std::function<void(Bytes&)> poke;
    ZipError error;
  } cases[] = {
      {"21 bytes", stored, [](Bytes& b) { b.erase(b.begin(), b.end() - 21); },
       ZipError::endOfCentralDirectoryNotFound},
      {"no end record", stored, [&](Bytes& b) { b[end] = 'X'; }, ZipError::endOfCentralDirectoryNotFound},
      {"directory offset FF FF FF FF", stored, [&](Bytes& b) { testutil::setU32(b, end + 16, 0xFFFFFFFF); },
       ZipError::malformedCentralDirectory},
      {"directory runs past the end record", stored,
       [&](Bytes& b) { testutil::setU32(b, end + 12, testutil::getU32(b, end + 12) + 1); },
       ZipError::malformedCentralDirectory},
      {"stray bytes after the last record", stored,
       [&](Bytes& b) { testutil::setU32(b, end + 12, testutil::getU32(b, end + 12) - 1); },
       ZipError::malformedCentralDirectory},
      {"record without its signature", stored, [&](Bytes& b) { b[first] = 'X'; },
       ZipError::malformedCentralDirectory},
      {"name past the directory", stored, [&](Bytes& b) { testutil::setU16(b, first + 28, 0xFFFF); },
       ZipError::malformedCentralDirectory},
      {"ZIP64 locator pointing outside", zip64,
       [](Bytes& b) { testutil::setU32(b, b.size() - 22 - 20 + 8, 0x7FFFFFF0); },
       ZipError::malformedCentralDirectory},
  };
  for (const auto& c : cases) {
    Bytes data = c.base;
    c.poke(data);
    EXPECT_EQ(openError(data), c.error) << c.what;
  }
}

TEST_F(ZipFixture, DamagedEntriesFailAlone) {
  const Bytes deflated = testing::readBytes(dir_ / "deflated.zip");
  const std::size_t record = centralRecord(deflated, "a.txt");
  // Offset 42 of the central record holds the position of the local header. The cases change the
  // method (10), CRC-32 (16), compressed size (20) or uncompressed size (24) in the central record
  // alone, leaving the local header's copies as they were.
  const std::size_t local = testutil::getU32(deflated, record + 42);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> poke;
    ZipError error;
    // Cases that do not name a method expect 0, so the exception must not carry one for other
    // kinds of error.
    std::uint16_t method = 0;
  } cases[] = {
      {"local header offset outside", [&](Bytes& b) { testutil::setU32(b, record + 42, 0xFFFFFFF0); },
       ZipError::malformedLocalHeader},
      {"local signature", [&](Bytes& b) { b[local + 2] = 9; }, ZipError::malformedLocalHeader},
      {"compressed size past the end", [&](Bytes& b) { testutil::setU32(b, record + 20, 0x7FFFFFFF); },
       ZipError::payloadOutOfBounds},
      {"wrong CRC-32", [&](Bytes& b) { b[record + 16] ^= 1; }, ZipError::decompressionFailed},
      {"uncompressed size one more",
       [&](Bytes& b) { testutil::setU32(b, record + 24, testutil::getU32(b, record + 24) + 1); },
       ZipError::decompressionFailed},
      {"uncompressed size one less",
       [&](Bytes& b) { testutil::setU32(b, record + 24, testutil::getU32(b, record + 24) - 1); },
       ZipError::decompressionFailed},
      {"method 12", [&](Bytes& b) { testutil::setU16(b, record + 10, 12); }, ZipError::unsupportedCompression, 12},
      {"method 99", [&](Bytes& b) { testutil::setU16(b, record + 10, 99); }, ZipError::unsupportedCompression, 99},
  };
  for (const auto& c : cases) {
    Bytes data = deflated;
    c.poke(data);
    // Opening has to succeed despite the damage; an exception here would escape and fail the test.
    const ZipArchive zip(std::make_shared<const MemoryByteSource>(data), "damaged.zip");
    const ZipException e = extractError(zip, "a.txt");
    EXPECT_EQ(e.error(), c.error) << c.what;
    EXPECT_EQ(e.method(), c.method) << c.what;
    EXPECT_EQ(e.category(), c.error == ZipError::unsupportedCompression ? base::ErrorCategory::unsupported
                                                                        : base::ErrorCategory::malformed)
        << c.what;
    // The neighbouring entry must still extract, which shows that the damage stays confined to
    // a.txt.
    EXPECT_EQ(zip.bytesForName("img/a.png"), files_[1].second) << c.what;
  }
}

TEST_F(ZipFixture, LocalNamePastTheFileIsAMalformedHeader) {
  const Bytes stored = testing::readBytes(dir_ / "stored.zip");
  // The last local header sits right before the directory; a huge extra length runs past the file.
  const std::size_t record = centralRecord(stored, "\xC3\x89" "clair.txt");
  Bytes data = stored;
  const std::size_t local = testutil::getU32(data, record + 42);
  // Name and extra length together claim 131,070 bytes after the local header, more than the whole
  // archive holds.
  testutil::setU16(data, local + 26, 0xFFFF);
  testutil::setU16(data, local + 28, 0xFFFF);
  const ZipArchive zip(std::make_shared<const MemoryByteSource>(data), "d.zip");
  EXPECT_EQ(extractError(zip, "\xC3\x89" "clair.txt").error(), ZipError::malformedLocalHeader);
}

TEST_F(ZipFixture, EncryptedAndUnsupportedMembersAreRefused) {
  const ZipArchive bzip2(std::make_shared<const MemoryByteSource>(zipWith("bz.zip", {"-Z", "bzip2"}, {"a.txt"})),
                         "bz.zip");
  const ZipException bz = extractError(bzip2, "a.txt");
  EXPECT_EQ(bz.error(), ZipError::unsupportedCompression);
  // Method 12 is bzip2 in the zip format.
  EXPECT_EQ(bz.method(), 12);
  EXPECT_EQ(bz.category(), base::ErrorCategory::unsupported);
  // Covers a stored and a deflated member. Encryption shares decompressionFailed with corrupt
  // data, so only the category tells callers that the entry is unsupported rather than malformed.
  for (const char* level : {"-0", "-6"}) {
    const ZipArchive zip(std::make_shared<const MemoryByteSource>(
                             zipWith(std::string("enc") + level + ".zip", {"-P", "secret", level}, {"a.txt"})),
                         "enc.zip");
    EXPECT_EQ(extractError(zip, "a.txt").error(), ZipError::decompressionFailed) << level;
    EXPECT_EQ(extractError(zip, "a.txt").category(), base::ErrorCategory::unsupported) << level;
  }
}

TEST_F(ZipFixture, EntryCapAtTheBoundary) {
  const std::uint64_t size = files_[0].second.size();
  for (const char* archive : {"deflated.zip", "stored.zip"}) {
    // The cap is inclusive and applies on extraction: with a.txt at 45,458 bytes, a cap of 45,458
    // returns it and 45,457 makes bytesForName throw, whether the entry is deflated or stored.
    EXPECT_EQ(ZipArchive(dir_ / archive, size).bytesForName("a.txt"), files_[0].second);
    EXPECT_EQ(extractError(ZipArchive(dir_ / archive, size - 1), "a.txt").error(),
              ZipError::decompressionFailed);
    EXPECT_EQ(extractError(ZipArchive(dir_ / archive, size - 1), "a.txt").category(),
              base::ErrorCategory::tooLarge);
  }
}

TEST(ZipArchive, UnreadableFileRaisesTheFileError) {
  try {
    ZipArchive archive("/nonexistent/archive.zip");
    FAIL() << "opened a missing archive";
  } catch (const base::Error& error) {
    // A missing file is reported as a file error with its category and path, not as a damaged
    // archive.
    EXPECT_EQ(error.category(), base::ErrorCategory::notFound);
    EXPECT_EQ(error.path(), "/nonexistent/archive.zip");
  }
}

}  // namespace
}  // namespace tarnwick::codec
