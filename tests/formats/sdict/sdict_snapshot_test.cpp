// Opening from a snapshot (dict/opening_cache.h): the Sdict reader answers exactly as after
// reading the index records (repeats, case and accent variants, shared articles, an index that
// ends early), never believes a damaged snapshot, and never answers a changed file from an old
// one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debian_dictd_articles.h"
#include "formats/sdict/sdict_dictionary.h"
#include "memory_openings.h"
#include "sdict_writer.h"
#include "temp_dir.h"

namespace tarnwick::sdict {
namespace {

using testing::MemoryOpenings;
using testing::SdictContents;

// Repeated and case-folded headwords, accents, a headword that folds to nothing, articles shared
// by several headwords, and words spread over many blocks of keys.
SdictContents generatedContents(std::uint8_t compression) {
  SdictContents contents;
  contents.compression = compression;
  contents.title = "Generated";
  for (int i = 0; i < 900; ++i) {
    const std::string word = "word " + std::to_string(i * 7 % 600);
    contents.words.push_back({word, "article " + std::to_string(i) + "\nsee <r>word 1</r><br>end"});
  }
  for (const char* w : {"Éclair", "eclair", "ÉCLAIR", "straße", "Strasse", "naïve", "日本語", "a", "-", "Apple"}) {
    contents.words.push_back({w, std::string("about ") + w});
  }
  const int appleAt = static_cast<int>(contents.words.size()) - 1;
  contents.words.push_back({"apple", "", appleAt});
  return contents;
}

TEST(SdictSnapshot, AnswersAsTheParseOnGeneratedAndRealContent) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (const std::uint8_t method : {0, 1, 2}) {
    const auto path = dir.path() / ("generated-" + std::to_string(method) + ".dct");
    testing::writeSdict(path, generatedContents(method));
    files.push_back(path);
  }
  // An index declared longer than it is: the reader stops at the zero record after the last one.
  {
    const auto contents = generatedContents(1);
    const auto bytes = testing::sdictFile(contents, static_cast<std::uint32_t>(contents.words.size() + 40));
    const auto path = dir.path() / "ends-early.dct";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
  }
  if (const auto sample = testing::dictdSample("gcide", 6000)) {
    SdictContents contents;
    contents.title = "gcide sample";
    for (const auto& a : *sample) contents.words.push_back({a.headword, a.article});
    files.push_back(dir.path() / "gcide.dct");
    testing::writeSdict(files.back(), contents);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    MemoryOpenings openings;
    const auto parsed = SdictDictionary::open(file);
    const auto first = SdictDictionary::open(file, openings.context());
    EXPECT_FALSE(first->fromSnapshot());
    ASSERT_EQ(openings.stores(), 1);
    const auto reopened = SdictDictionary::open(file, openings.context());
    ASSERT_TRUE(reopened->fromSnapshot());
    EXPECT_EQ(openings.stores(), 1);
    EXPECT_EQ(reopened->languagePair(), parsed->languagePair());
    EXPECT_EQ(reopened->compression(), parsed->compression());
    auto words = testing::sampleWords(parsed->allHeadwords(), 300);
    for (const char* w : {"eclair", "STRASSE", "apple", "word 1", "-"}) words.emplace_back(w);
    testing::expectSameAnswers(*parsed, *reopened, words);
    EXPECT_EQ(reopened->prefixMatching("w", 1000), parsed->prefixMatching("w", 1000));
  }
}

TEST(SdictSnapshot, DamagedSnapshotsAreNeverBelieved) {
  testing::TempDir dir;
  const auto file = dir.path() / "generated.dct";
  testing::writeSdict(file, generatedContents(1));
  const auto parsed = SdictDictionary::open(file);
  const auto words = testing::sampleWords(parsed->allHeadwords(), 40);
  MemoryOpenings openings;
  testing::forEachDamagedSnapshotOpening(
      openings, [&](const dict::OpenContext& context) { return SdictDictionary::open(file, context); }, 97,
      [&](const SdictDictionary& reopened) {
        EXPECT_EQ(reopened.title(), parsed->title());
        testing::expectSameAnswers(*parsed, reopened, words);
      });
}

TEST(SdictSnapshot, ChangedFileIsNotAnsweredFromAnOldSnapshot) {
  testing::TempDir dir;
  MemoryOpenings openings;
  const auto file = dir.path() / "small.dct";
  SdictContents before;
  before.words = {{"alpha", "first"}, {"beta", "second"}};
  testing::writeSdict(file, before);
  SdictDictionary::open(file, openings.context());
  ASSERT_EQ(openings.stores(), 1);
  SdictContents after;
  after.words = {{"alpha", "first again"}, {"gamma", "third"}, {"delta", "fourth"}};
  testing::writeSdict(file, after);
  const auto changed = SdictDictionary::open(file, openings.context());
  EXPECT_FALSE(changed->fromSnapshot());
  EXPECT_EQ(changed->lookupExact("gamma").size(), 1u);
  EXPECT_TRUE(changed->lookupExact("beta").empty());
  EXPECT_EQ(changed->headwordCount(), 3u);
  // The new file's snapshot replaced the old one and answers as the new file does.
  const auto reopened = SdictDictionary::open(file, openings.context());
  EXPECT_TRUE(reopened->fromSnapshot());
  testing::expectSameAnswers(*SdictDictionary::open(file), *reopened, {"alpha", "beta", "gamma", "delta", "d"});
}

}  // namespace
}  // namespace tarnwick::sdict
