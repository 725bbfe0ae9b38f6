// A StarDict data file that is there but cannot be used is damaged, not missing: a decompression
// bomb in place of the .dict.dz is refused with a fixed amount of memory, a plain gzip one is
// kept only as far as the index addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/gzip_member.h"
#include "files.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/stardict/stardict_error.h"
#include "gzip_bomb.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick::stardict {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

std::vector<std::pair<std::string, std::string>> articles() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 100; i < 400; ++i) out.emplace_back("w" + std::to_string(i), "definition of w" + std::to_string(i));
  return out;
}

TEST(StarDictDamagedData, ABombIsDamagedAndAPlainGzipTextKeptAsFarAsAddressed) {
  testing::TempDir dir;
  const auto ifo = testing::makeStarDict(dir.path(), "gen", "Gen", 'm', articles());
  std::string text = testing::readText(dir / "gen.dict");
  const std::size_t addressed = text.size();
  std::filesystem::remove(dir / "gen.dict");

  testing::writeGzipBomb(dir / "gen.dict.dz", 256 * kMiB);
  codec::Gzip::resetInflationPeak();
  std::uint64_t before = codec::Gzip::inflationMemory().held;
  try {
    StarDictDictionary::open(ifo);
    ADD_FAILURE() << "a bomb opened";
  } catch (const StarDictError& e) {
    EXPECT_EQ(e.kind(), StarDictError::Kind::missingDictFile);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    const std::string what = e.what();
    EXPECT_NE(what.find("damaged"), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
    EXPECT_EQ(what.find("missing"), std::string::npos) << what;
  }
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, 2 * kMiB);

  text.append(8 * kMiB, 'z');
  testing::writeGzipFile(dir / "gen.dict.dz", text);
  codec::Gzip::resetInflationPeak();
  before = codec::Gzip::inflationMemory().held;
  const auto d = StarDictDictionary::open(ifo);
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, addressed + 2 * kMiB);
  const auto found = d->lookupExact("w399");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].markup.plainText().find("definition of w399"), std::string::npos);
}

// Opening `ifo` fails on its compressed index `bomb`: damaged, saying why, holding only the
// inflation's steps.
void refusedHoldingOnlyItsSteps(const std::filesystem::path& ifo, const std::filesystem::path& bomb) {
  codec::Gzip::resetInflationPeak();
  const std::uint64_t before = codec::Gzip::inflationMemory().held;
  try {
    StarDictDictionary::open(ifo);
    ADD_FAILURE() << "a bomb opened";
  } catch (const StarDictError& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_EQ(e.path(), bomb);
    const std::string what = e.what();
    EXPECT_NE(what.find("StarDict file damaged"), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
  }
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, 2 * kMiB);
}

// A compressed index that is a bomb is refused by what its member consumed, holding only its
// steps, and says damaged and why: zeros padded with noise (so that the file's size would allow
// their text), and one word's entries that compress about twenty times (as no index does, though
// text may).
TEST(StarDictDamagedData, ABombInPlaceOfTheCompressedIndexIsDamagedAndSaysWhy) {
  testing::TempDir dir;
  const auto ifo = testing::makeStarDict(dir.path(), "gen", "Gen", 'm', articles());
  std::filesystem::remove(dir / "gen.idx");
  testing::writeGzipBomb(dir / "zeros.gz", 160 * kMiB);
  testing::appendNoise(dir / "zeros.gz", 6 * kMiB);
  {
    std::string entries;
    std::mt19937 pick(78);
    while (entries.size() < 18 * kMiB) {
      entries += "bomb";
      entries += '\0';
      entries += std::string{'\0', '\0', '\0', static_cast<char>(pick() % 4), '\0', '\0', '\0', '\1'};
    }
    testing::writeGzipFile(dir / "entries.gz", entries);
  }

  for (const char* bomb : {"zeros.gz", "entries.gz"}) {
    SCOPED_TRACE(bomb);
    std::filesystem::copy_file(dir / bomb, dir / "gen.idx.gz", std::filesystem::copy_options::overwrite_existing);
    refusedHoldingOnlyItsSteps(ifo, dir / "gen.idx.gz");
  }
}

}  // namespace
}  // namespace tarnwick::stardict
