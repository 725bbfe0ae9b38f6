#include "library/candidate_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fifo_watchdog.h"
#include "files.h"
#include "mdict_writer.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using dict::DictionaryFormat;
using testing::TempDir;

TEST(CandidateProbe, RealDebianDictionaries) {
  const auto stardict = CandidateProbe::probe("/usr/share/stardict/dic/XMLittre.ifo", DictionaryFormat::stardict);
  EXPECT_EQ(stardict.headwordCount, 122910);
  EXPECT_EQ(stardict.byteSize, static_cast<std::int64_t>(fs::file_size("/usr/share/stardict/dic/XMLittre.ifo")));
  const auto dictd = CandidateProbe::probe("/usr/share/dictd/wn.index", DictionaryFormat::dictd);
  EXPECT_EQ(dictd.headwordCount, 147311);
  EXPECT_EQ(dictd.byteSize, static_cast<std::int64_t>(fs::file_size("/usr/share/dictd/wn.index")));
}

TEST(CandidateProbe, MDictDeclaredKeyCount) {
  TempDir dir;
  std::vector<testing::mdict_writer::Record> records;
  for (int i = 0; i < 300; ++i) {
    records.push_back({"word" + std::to_string(i), testing::mdict_writer::recordText("article " + std::to_string(i))});
  }
  const auto written = testing::mdict_writer::write(records);
  testing::writeBytes(dir / "d.mdx", written.bytes);
  const auto probe = CandidateProbe::probe(dir / "d.mdx", DictionaryFormat::mdict);
  EXPECT_EQ(probe.headwordCount, 300);
  EXPECT_EQ(probe.byteSize, static_cast<std::int64_t>(written.bytes.size()));
  // Cut inside the key section: the size stays, the count goes.
  testing::writeBytes(dir / "cut.mdx", {written.bytes.begin(), written.bytes.begin() + written.layout.keySection + 10});
  const auto cut = CandidateProbe::probe(dir / "cut.mdx", DictionaryFormat::mdict);
  EXPECT_EQ(cut.headwordCount, std::nullopt);
  EXPECT_TRUE(cut.byteSize);
}

TEST(CandidateProbe, CountsFromSmallFiles) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string content;
    DictionaryFormat format;
    std::optional<std::int64_t> count;
  };
  const std::vector<Case> cases = {
      {"a.index", "alpha\tA\tB\n\nbeta\tC\tD\r\n\ngamma\tE\tF", DictionaryFormat::dictd, 3},
      {"a.ifo", "StarDict's dict ifo file\nversion=2.4.2\nwordcount=42\nbookname=x\n", DictionaryFormat::stardict, 42},
      {"b.ifo", "StarDict's dict ifo file\nversion=2.4.2\nbookname=x\n", DictionaryFormat::stardict, std::nullopt},
      {"c.ifo", "Not StarDict\nwordcount=42\n", DictionaryFormat::stardict, std::nullopt},
      {"d.ifo", "StarDict's dict ifo file\nwordcount=-5\n", DictionaryFormat::stardict, std::nullopt},
      {"e.ifo", "StarDict's dict ifo file\nwordcount=4\xFF\n", DictionaryFormat::stardict, std::nullopt},
      {"x.dsl", "#NAME \"x\"\n", DictionaryFormat::dsl, std::nullopt},  // no cheap count
  };
  for (const Case& c : cases) {
    testing::writeText(dir / c.name, c.content);
    const auto probe = CandidateProbe::probe(dir / c.name, c.format);
    EXPECT_EQ(probe.headwordCount, c.count) << c.name;
    EXPECT_EQ(probe.byteSize, static_cast<std::int64_t>(c.content.size())) << c.name;
  }
  // A candidate whose format was not detected still gets its size.
  EXPECT_EQ(CandidateProbe::probe(dir / "a.ifo", std::nullopt).headwordCount, std::nullopt);
  EXPECT_TRUE(CandidateProbe::probe(dir / "a.ifo", std::nullopt).byteSize);
}

TEST(CandidateProbe, BundleIsSizedByItsBodyData) {
  TempDir dir;
  const fs::path bundle = dir / "A.dictionary";
  fs::create_directories(bundle / "Contents" / "Resources");
  testing::writeText(bundle / "Contents" / "Resources" / "Body.data", std::string(4321, 'b'));
  const auto probe = CandidateProbe::probe(bundle, DictionaryFormat::appleDictionary);
  EXPECT_EQ(probe.byteSize, 4321);
  EXPECT_EQ(probe.headwordCount, std::nullopt);
  fs::create_directories(dir / "Empty.dictionary");
  EXPECT_EQ(CandidateProbe::fileSize(dir / "Empty.dictionary"), std::nullopt);
}

TEST(CandidateProbe, FifosAndMissingFilesGiveNothingAtOnce) {
  TempDir dir;
  for (const auto& [name, format] : std::vector<std::pair<std::string, DictionaryFormat>>{
           {"x.ifo", DictionaryFormat::stardict}, {"x.index", DictionaryFormat::dictd}, {"x.mdx", DictionaryFormat::mdict}}) {
    const fs::path fifo = dir / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::expectReturnsWithoutBlocking(
        [&, format = format] {
          const auto probe = CandidateProbe::probe(fifo, format);
          EXPECT_EQ(probe.byteSize, std::nullopt);
          EXPECT_EQ(probe.headwordCount, std::nullopt);
          EXPECT_EQ(CandidateProbe::cheapHeadwordCount(fifo, format), std::nullopt);
        },
        fifo);
    EXPECT_EQ(CandidateProbe::probe(dir / ("missing-" + name), format).byteSize, std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::library
