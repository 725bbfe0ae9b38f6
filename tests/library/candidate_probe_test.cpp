#include "library/candidate_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fifo_watchdog.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "files.h"
#include "mdict_writer.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using dict::DictionaryFormat;
using testing::TempDir;

// The sheet's figures are the library's: the reader's own title and headword count (distinct
// headwords, not the index lines or the declared word count it showed before: 147,311 lines
// against the library's smaller count for WordNet) and the size of the data, not of the index.
TEST(CandidateProbe, RealDebianDictionariesAsTheLibraryShowsThem) {
  const fs::path ifo = "/usr/share/stardict/dic/XMLittre.ifo";
  const fs::path index = "/usr/share/dictd/wn.index";
  const auto stardict = CandidateProbe::probe(ifo, DictionaryFormat::stardict);
  const auto littre = stardict::StarDictDictionary::open(ifo);
  EXPECT_EQ(stardict.title, littre->title());
  EXPECT_EQ(stardict.headwordCount, static_cast<std::int64_t>(littre->headwordCount()));
  EXPECT_EQ(stardict.byteSize, static_cast<std::int64_t>(fs::file_size("/usr/share/stardict/dic/XMLittre.dict.dz")));
  const auto dictd = CandidateProbe::probe(index, DictionaryFormat::dictd);
  const auto wordnet = dictd::DictdDictionary::open(index);
  EXPECT_EQ(dictd.title, wordnet->title());
  EXPECT_EQ(dictd.headwordCount, static_cast<std::int64_t>(wordnet->headwordCount()));
  EXPECT_NE(dictd.headwordCount, 147311);  // the index's lines
  EXPECT_EQ(dictd.byteSize, static_cast<std::int64_t>(fs::file_size("/usr/share/dictd/wn.dict.dz")));
  // Asked to stop, the reader gives up: no title, no count, the file's own size.
  std::stop_source stop;
  stop.request_stop();
  const auto stopped = CandidateProbe::probe(index, DictionaryFormat::dictd, stop.get_token());
  EXPECT_EQ(stopped.title, std::nullopt);
  EXPECT_EQ(stopped.headwordCount, std::nullopt);
  EXPECT_EQ(stopped.byteSize, static_cast<std::int64_t>(fs::file_size(index)));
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

TEST(CandidateProbe, SmallAndDamagedFiles) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string content;
    DictionaryFormat format;
    std::optional<std::int64_t> count;
    std::optional<std::string> title;
  };
  // "a.dict" beside "a.index": the dictd reader opens it (three distinct headwords; no short
  // name, so the title is the file's stem) and the size is the data's.
  const std::string data = "ABCDEF";
  testing::writeText(dir / "a.dict", data);
  const std::vector<Case> cases = {
      {"a.index", "alpha\tA\tB\n\nbeta\tB\tB\r\n\ngamma\tC\tB", DictionaryFormat::dictd, 3, "a"},
      {"b.index", "alpha\tA\tB\n", DictionaryFormat::dictd, std::nullopt, std::nullopt},  // no data file
      {"a.ifo", "StarDict's dict ifo file\nversion=2.4.2\nwordcount=42\nbookname=x\n", DictionaryFormat::stardict,
       std::nullopt, std::nullopt},  // no .idx: the word count alone is no count
      {"c.ifo", "Not StarDict\nwordcount=42\n", DictionaryFormat::stardict, std::nullopt, std::nullopt},
      {"x.dsl", "#NAME \"x\"\n", DictionaryFormat::dsl, std::nullopt, std::nullopt},  // read only when added
  };
  for (const Case& c : cases) {
    testing::writeText(dir / c.name, c.content);
    const auto probe = CandidateProbe::probe(dir / c.name, c.format);
    EXPECT_EQ(probe.headwordCount, c.count) << c.name;
    EXPECT_EQ(probe.title, c.title) << c.name;
    EXPECT_EQ(probe.byteSize, static_cast<std::int64_t>(c.count ? data.size() : c.content.size())) << c.name;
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
        },
        fifo);
    EXPECT_EQ(CandidateProbe::probe(dir / ("missing-" + name), format).byteSize, std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::library
