// Opening from a snapshot (dict/opening_cache.h): the reader answers exactly as after parsing
// the .idx, never believes a damaged snapshot, and never answers a changed file from an old one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/stardict/stardict_dictionary.h"
#include "memory_openings.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick::stardict {
namespace {

using testing::MemoryOpenings;

// A generated dictionary with repeated and case-folded headwords, for machines without the
// Debian ones.
std::filesystem::path generated(const std::filesystem::path& dir) {
  std::vector<std::string> words;
  for (int i = 0; i < 700; ++i) words.push_back("word" + std::to_string(i * 7 % 500));
  for (const char* w : {"Éclair", "eclair", "ÉCLAIR", "straße", "Strasse", "naïve", "日本語", "a"}) words.emplace_back(w);
  return testing::makeStarDictSample(dir, words);
}

TEST(StarDictSnapshot, AnswersAsTheParseOnRealAndGeneratedDictionaries) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files = {generated(dir.path())};
  for (const char* real : {"/usr/share/stardict/dic/XMLittre.ifo", "/usr/share/stardict/dic/czech-cizi.ifo"}) {
    if (std::filesystem::exists(real)) files.emplace_back(real);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    MemoryOpenings openings;
    const auto parsed = StarDictDictionary::open(file);
    const auto first = StarDictDictionary::open(file, openings.context());
    EXPECT_FALSE(first->fromSnapshot());
    ASSERT_EQ(openings.stores(), 1);
    const auto reopened = StarDictDictionary::open(file, openings.context());
    ASSERT_TRUE(reopened->fromSnapshot());
    EXPECT_EQ(openings.stores(), 1);  // nothing stored again
    testing::expectSameAnswers(*parsed, *reopened, testing::sampleWords(parsed->allHeadwords(), 300));
  }
}

TEST(StarDictSnapshot, DamagedSnapshotsAreNeverBelieved) {
  testing::TempDir dir;
  const auto file = generated(dir.path());
  const auto parsed = StarDictDictionary::open(file);
  const auto words = testing::sampleWords(parsed->allHeadwords(), 40);
  MemoryOpenings openings;
  testing::forEachDamagedSnapshotOpening(
      openings, [&](const dict::OpenContext& context) { return StarDictDictionary::open(file, context); }, 97,
      [&](const StarDictDictionary& reopened) {
        testing::expectSameAnswers(*parsed, reopened, words);
      });
}

TEST(StarDictSnapshot, ChangedOrCompressedIndexIsNotAnsweredFromAnOldSnapshot) {
  testing::TempDir dir;
  MemoryOpenings openings;
  const auto file = testing::makeStarDictSample(dir.path(), {"alpha", "beta"});
  StarDictDictionary::open(file, openings.context());
  ASSERT_EQ(openings.stores(), 1);
  // The same name rewritten with other words: a new stamp, so the old snapshot does not apply.
  testing::makeStarDictSample(dir.path(), {"alpha", "gamma", "delta"});
  const auto changed = StarDictDictionary::open(file, openings.context());
  EXPECT_FALSE(changed->fromSnapshot());
  EXPECT_EQ(changed->lookupExact("gamma").size(), 1u);
  EXPECT_TRUE(changed->lookupExact("beta").empty());
  EXPECT_EQ(openings.stores(), 2);

  // A gzipped index has no byte ranges to read back: it keeps no snapshot.
  testing::TempDir gz;
  const auto gzFile = testing::makeStarDictSample(gz.path(), {"one", "two"});
  auto idx = gzFile;
  idx.replace_extension(".idx");
  ASSERT_EQ(std::system(("gzip -n -q '" + idx.string() + "'").c_str()), 0);
  MemoryOpenings none;
  const auto opened = StarDictDictionary::open(gzFile, none.context());
  EXPECT_EQ(opened->lookupExact("two").size(), 1u);
  EXPECT_EQ(none.stores(), 0);
}

}  // namespace
}  // namespace tarnwick::stardict
