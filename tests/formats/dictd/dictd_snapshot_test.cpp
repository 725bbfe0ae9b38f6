// Opening from a snapshot (dict/opening_cache.h): the reader answers exactly as after parsing
// the .index (short name and "00-database" entries included), never believes a damaged
// snapshot, and never answers a changed file from an old one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/read_accounting.h"
#include "dictd_sample.h"
#include "formats/common/file_entry_index.h"
#include "formats/common/headword_index.h"
#include "formats/dictd/dictd_dictionary.h"
#include "memory_openings.h"
#include "temp_dir.h"

namespace tarnwick::dictd {
namespace {

using testing::MemoryOpenings;

// A generated dictionary with a short name, info entries, repeats and case-folded headwords,
// CR LF line ends and invalid lines between the valid ones.
std::filesystem::path generated(const std::filesystem::path& dir) {
  std::vector<std::string> words = {"00-database-short", "00-database-info"};
  for (int i = 0; i < 700; ++i) words.push_back("word " + std::to_string(i * 7 % 500));
  for (const char* w : {"Éclair", "eclair", "straße", "Strasse", "naïve", "日本語", "a"}) words.emplace_back(w);
  const auto index = testing::makeDictdSample(dir, words);
  std::ifstream in(index, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::string out;
  std::size_t line = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    out += text.substr(start, lf - start);
    out += (line % 3 == 0) ? "\r\n" : "\n";
    if (line % 5 == 0) out += "broken line without fields\n\n";
    start = lf + 1;
    ++line;
  }
  std::ofstream(index, std::ios::binary | std::ios::trunc) << out;
  return index;
}

TEST(DictdSnapshot, AnswersAsTheParseOnRealAndGeneratedDictionaries) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files = {generated(dir.path())};
  for (const char* real : {"/usr/share/dictd/wn.index", "/usr/share/dictd/jargon.index",
                           "/usr/share/dictd/freedict-eng-hin.index"}) {
    if (std::filesystem::exists(real)) files.emplace_back(real);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    MemoryOpenings openings;
    const auto parsed = DictdDictionary::open(file);
    const auto first = DictdDictionary::open(file, openings.context());
    EXPECT_FALSE(first->fromSnapshot());
    ASSERT_EQ(openings.stores(), 1);
    const auto reopened = DictdDictionary::open(file, openings.context());
    ASSERT_TRUE(reopened->fromSnapshot());
    EXPECT_EQ(reopened->name(), parsed->name());
    EXPECT_EQ(reopened->languagePair(), parsed->languagePair());
    testing::expectSameAnswers(*parsed, *reopened, testing::sampleWords(parsed->allHeadwords(), 300));
    for (std::size_t position : {std::size_t{0}, parsed->allHeadwords().size() / 2}) {
      EXPECT_EQ(reopened->article(position), parsed->article(position));
    }
  }
}

std::atomic<std::uint64_t> dataBytesRead{0};

// The short name is kept in the snapshot with the stamp of the data file it was read from: a
// reopening reads nothing of an unchanged data file, and reads the name again from a changed one.
TEST(DictdSnapshot, ShortNameComesFromTheSnapshotUntilTheDataFileChanges) {
  testing::TempDir dir;
  const auto file = testing::makeDictdSample(dir.path(), {"00-database-short", "alpha"});
  const auto data = dir.path() / "sample.dict";
  MemoryOpenings openings;
  const auto first = DictdDictionary::open(file, openings.context());
  ASSERT_EQ(first->name(), "article of 00-database-short");
  ASSERT_EQ(openings.stores(), 1);

  base::ReadAccounting::setHook([](const std::filesystem::path& path, std::uint64_t bytes) {
    if (path.filename() == "sample.dict") dataBytesRead += bytes;
  });
  const auto reopened = DictdDictionary::open(file, openings.context());
  base::ReadAccounting::setHook(nullptr);
  ASSERT_TRUE(reopened->fromSnapshot());
  EXPECT_EQ(reopened->name(), first->name());
  EXPECT_EQ(dataBytesRead.load(), 0u);

  // The same length, another name; the .index (and so the snapshot) stays valid.
  std::string text;
  {
    std::ifstream in(data, std::ios::binary);
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(text.rfind("article of 00-database-short", 0), 0u);
  text.replace(0, 10, "ARTICLE OF");
  std::ofstream(data, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::last_write_time(data, std::filesystem::last_write_time(data) + std::chrono::seconds(2));
  const auto changed = DictdDictionary::open(file, openings.context());
  EXPECT_TRUE(changed->fromSnapshot());
  EXPECT_EQ(changed->name(), "ARTICLE OF 00-database-short");
}

TEST(DictdSnapshot, DamagedSnapshotsAreNeverBelieved) {
  testing::TempDir dir;
  const auto file = generated(dir.path());
  const auto parsed = DictdDictionary::open(file);
  const auto words = testing::sampleWords(parsed->allHeadwords(), 40);
  MemoryOpenings openings;
  testing::forEachDamagedSnapshotOpening(
      openings, [&](const dict::OpenContext& context) { return DictdDictionary::open(file, context); }, 97,
      [&](const DictdDictionary& reopened) {
        EXPECT_EQ(reopened.name(), parsed->name());
        testing::expectSameAnswers(*parsed, reopened, words);
      });
}

TEST(DictdSnapshot, ChangedOrCompressedIndexIsNotAnsweredFromAnOldSnapshot) {
  testing::TempDir dir;
  MemoryOpenings openings;
  const auto file = testing::makeDictdSample(dir.path(), {"alpha", "beta"});
  DictdDictionary::open(file, openings.context());
  ASSERT_EQ(openings.stores(), 1);
  testing::makeDictdSample(dir.path(), {"alpha", "gamma", "delta"});
  const auto changed = DictdDictionary::open(file, openings.context());
  EXPECT_FALSE(changed->fromSnapshot());
  EXPECT_EQ(changed->lookupExact("gamma").size(), 1u);
  EXPECT_TRUE(changed->lookupExact("beta").empty());

  // A gzipped .index keeps no snapshot: its lines cannot be read back by byte range.
  testing::TempDir gz;
  const auto plain = testing::makeDictdSample(gz.path(), {"one", "two"});
  ASSERT_EQ(std::system(("gzip -n -q -c '" + plain.string() + "' > '" + plain.string() + ".tmp' && mv '" +
                         plain.string() + ".tmp' '" + plain.string() + "'")
                            .c_str()),
            0);
  MemoryOpenings none;
  const auto opened = DictdDictionary::open(plain, none.context());
  EXPECT_EQ(opened->lookupExact("two").size(), 1u);
  EXPECT_EQ(none.stores(), 0);
}

// A snapshot of an older kind (dictd-3: its extra data the short-name range and name alone, no
// digest of the index to judge the data by): never used; the .index is parsed and a snapshot of
// the current kind kept in its place, with the record of the accepted pairing.
TEST(DictdSnapshot, ASnapshotOfAnOlderKindIsMadeAnew) {
  testing::TempDir dir;
  const auto file = testing::makeDictdSample(dir.path(), {"alpha", "beta"});
  MemoryOpenings openings;
  common::HeadwordIndex::Builder builder;
  builder.add("alpha");
  builder.add("beta");
  const common::HeadwordIndex index = std::move(builder).finish();
  dict::SnapshotWriter older;
  older.u64(~std::uint64_t{0});
  older.u64(~std::uint64_t{0});
  older.u64(0);
  const auto stamp = dict::FileStamp::of(file);
  ASSERT_TRUE(stamp.has_value());
  const auto payload = common::FileEntryIndex::save(
      index, [](std::size_t i) { return std::pair<std::uint64_t, std::uint64_t>{i * 7, 7}; }, stamp->size, older.text());
  ASSERT_TRUE(payload.has_value());
  openings.store(*stamp, file, "dictd-3", *payload);

  const auto reopened = DictdDictionary::open(file, openings.context());
  EXPECT_FALSE(reopened->fromSnapshot());
  EXPECT_EQ(openings.stores(), 2);
  const auto parsed = DictdDictionary::open(file);
  testing::expectSameAnswers(*parsed, *reopened, {"alpha", "beta"});
  EXPECT_TRUE(DictdDictionary::open(file, openings.context())->fromSnapshot());
}

}  // namespace
}  // namespace tarnwick::dictd
