// A dictd data file that is there but cannot be used: a decompression bomb in place of the
// .dict.dz is refused with a fixed amount of memory and called damaged, as is one cut short or
// with a dictzip table that cannot be right; only an absent file is "missing". A plain gzip data
// file is kept only as far as the index addresses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/gzip_member.h"
#include "dictd_sample.h"
#include "files.h"
#include "formats/dictd/dictd_dictionary.h"
#include "gzip_bomb.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::dictd {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

std::vector<std::pair<std::string, std::string>> entries(int count) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back("w" + std::to_string(i), "w" + std::to_string(i) + "\n  definition of w" + std::to_string(i));
  }
  return out;
}

// The opening's failure, or none.
std::exception_ptr openingFailure(const std::filesystem::path& index) {
  try {
    DictdDictionary::open(index);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The innermost file an error names (the one the window tells the user about).
std::filesystem::path innermostPath(std::exception_ptr error) {
  std::filesystem::path path;
  while (error) {
    try {
      std::rethrow_exception(error);
    } catch (const base::Error& e) {
      if (!e.path().empty()) path = e.path();
      error = e.cause();
    } catch (...) {
      error = nullptr;
    }
  }
  return path;
}

std::string whatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

void needDictzip() {
  if (testing::haveTool("dictzip")) return;
  if (std::getenv("CI") != nullptr) FAIL() << "dictzip is needed (scripts/install-deps.sh test installs it)";
  GTEST_SKIP() << "dictzip is needed";
}

TEST(DictdDamagedData, ABombInPlaceOfTheDataIsDamagedAndHoldsOnlyItsSteps) {
  testing::TempDir dir;
  const auto index = testing::makeDictdDictionary(dir.path(), "gen", entries(300));
  std::filesystem::remove(dir / "gen.dict");
  // 256 MiB of zeros in a quarter of a megabyte: under the old 1 GiB cap it was inflated whole.
  testing::writeGzipBomb(dir / "gen.dict.dz", 256 * kMiB);

  codec::Gzip::resetInflationPeak();
  const std::uint64_t before = codec::Gzip::inflationMemory().held;
  const auto error = openingFailure(index);
  ASSERT_TRUE(error) << "a bomb opened";
  EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::malformed);
  const std::string what = whatOf(error);
  EXPECT_NE(what.find("damaged"), std::string::npos) << what;
  EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
  EXPECT_EQ(what.find("missing"), std::string::npos) << what;
  EXPECT_EQ(innermostPath(error), dir / "gen.dict.dz");
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, 2 * kMiB);
}

// The same bound holds for a gzip-compressed index, under each name it may have: a bomb padded
// with noise (so that its size would allow its text) is refused by what its member consumed,
// after a few megabytes of work and holding only its steps, and says it is damaged and why.
TEST(DictdDamagedData, ABombInPlaceOfTheIndexIsRefusedAtItsBound) {
  testing::TempDir dir;
  const auto index = testing::makeDictdDictionary(dir.path(), "gen", entries(30));
  testing::writeGzipBomb(dir / "bomb.gz", 160 * kMiB);
  testing::appendNoise(dir / "bomb.gz", 6 * kMiB);

  struct Case {
    const char* name;
    const char* bombFile;  // the index, or a fallback beside an index that is gone
  };
  for (const Case& c : {Case{"a gzip index", "gen.index"}, Case{".index.gz", "gen.index.gz"},
                        Case{".index.dz", "gen.index.dz"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(index);
    std::filesystem::copy_file(dir / "bomb.gz", dir / c.bombFile);
    codec::Gzip::resetInflationPeak();
    const std::uint64_t before = codec::Gzip::inflationMemory().held;
    const auto error = openingFailure(index);
    ASSERT_TRUE(error) << "a bomb opened";
    EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::malformed) << whatOf(error);
    const std::string what = whatOf(error);
    EXPECT_NE(what.find("dictd index damaged"), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
    EXPECT_EQ(innermostPath(error), dir / c.bombFile);
    EXPECT_LE(codec::Gzip::inflationMemory().peak - before, 2 * kMiB);
    std::filesystem::remove(dir / c.bombFile);
  }
}

TEST(DictdDamagedData, OnlyAnAbsentFileIsMissing) {
  needDictzip();
  testing::TempDir dir;
  const auto index = testing::makeDictdDictionary(dir.path(), "gen", entries(6000));
  const std::string plain = testing::readText(dir / "gen.dict");
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "gen.dict").string()}).exitCode, 0);
  const auto dictzip = testing::readBytes(dir / "gen.dict.dz");
  ASSERT_GT(plain.size(), 120'000u);  // several chunks

  auto withVersion = dictzip;  // the RA subfield's version (after SI1 SI2 LEN at byte 12)
  ASSERT_EQ(withVersion[12], 'R');
  withVersion[16] = 7;
  auto cutWithBadTable = withVersion;
  cutWithBadTable.resize(cutWithBadTable.size() / 2);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    base::ErrorCategory category;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"dictzip cut in half", {dictzip.begin(), dictzip.begin() + static_cast<std::ptrdiff_t>(dictzip.size() / 2)},
       base::ErrorCategory::malformed, {"damaged", "dictzip header refused", "runs past the end", "cut short"}},
      {"an impossible table, cut", cutWithBadTable, base::ErrorCategory::malformed,
       {"damaged", "version 7", "cut short"}},
      {"not gzip at all", std::vector<std::uint8_t>(4096, 'x'), base::ErrorCategory::malformed,
       {"damaged", "not a gzip file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeBytes(dir / "gen.dict.dz", c.bytes);
    const auto error = openingFailure(index);
    ASSERT_TRUE(error);
    EXPECT_EQ(base::categoryOf(error), c.category);
    const std::string what = whatOf(error);
    EXPECT_EQ(what.find("missing"), std::string::npos) << what;
    for (const auto& word : c.says) EXPECT_NE(what.find(word), std::string::npos) << word << " in " << what;
    EXPECT_EQ(innermostPath(error), dir / "gen.dict.dz");
  }

  // A table that cannot be right over data that is whole: the text is read as one gzip member.
  testing::writeBytes(dir / "gen.dict.dz", withVersion);
  const auto opened = DictdDictionary::open(index);
  const auto found = opened->lookupExact("w5999");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].markup.plainText().find("definition of w5999"), std::string::npos);

  std::filesystem::remove(dir / "gen.dict.dz");
  const auto missing = openingFailure(index);
  EXPECT_EQ(base::categoryOf(missing), base::ErrorCategory::notFound);
  EXPECT_NE(whatOf(missing).find("missing"), std::string::npos) << whatOf(missing);
}

TEST(DictdDamagedData, APlainGzipDataFileIsKeptAsFarAsTheIndexAddresses) {
  testing::TempDir dir;
  const auto index = testing::makeDictdDictionary(dir.path(), "gen", entries(300));
  // Eight megabytes after the last article that no index line reaches.
  std::string text = testing::readText(dir / "gen.dict");
  const std::size_t addressed = text.size();
  text.append(8 * kMiB, 'z');
  std::filesystem::remove(dir / "gen.dict");
  testing::writeGzipFile(dir / "gen.dict.dz", text);

  codec::Gzip::resetInflationPeak();
  const std::uint64_t before = codec::Gzip::inflationMemory().held;
  const auto d = DictdDictionary::open(index);
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, addressed + 2 * kMiB);
  for (const char* word : {"w0", "w150", "w299"}) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_NE(found[0].markup.plainText().find(std::string("definition of ") + word), std::string::npos) << word;
  }
}

TEST(DictdDamagedData, AStopDuringTheInflationEndsTheOpening) {
  testing::TempDir dir;
  const auto index = testing::makeDictdDictionary(dir.path(), "gen", entries(30));
  std::filesystem::remove(dir / "gen.dict");
  testing::writeGzipBomb(dir / "gen.dict.dz", 64 * kMiB);
  std::stop_source stop;
  dict::OpenContext context;
  context.stop = stop.get_token();
  // Asked to stop once the index is parsed: only the data's inflation is left to notice it.
  context.progress = [&](const dict::IndexingProgress& progress) {
    if (progress.total) stop.request_stop();
  };
  try {
    DictdDictionary::open(index, context);
    ADD_FAILURE() << "opened";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::cancelled) << e.what();
  }
}

}  // namespace
}  // namespace tarnwick::dictd
