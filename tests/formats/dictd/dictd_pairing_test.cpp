// The record of the last accepted pairing of a dictd index with its data
// (formats/common/data_fit.h), at the reader: kept for a gzip index too, a damaged record taken
// for none, and a data file replaced under a gzip index judged by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dictd_sample.h"
#include "formats/common/data_fit.h"
#include "formats/dictd/dictd_dictionary.h"
#include "memory_openings.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::dictd {
namespace {

namespace fs = std::filesystem;
using testing::MemoryOpenings;

// The reader's context with `records` as its pairing records (and no snapshots).
dict::OpenContext judgedBy(const MemoryOpenings& records) {
  dict::OpenContext context;
  context.pairings = &records;
  return context;
}

std::string textOf(const DictdDictionary& dictionary, const std::string& word) {
  const auto entries = dictionary.lookupExact(word);
  if (entries.size() != 1) return "<" + std::to_string(entries.size()) + " entries>";
  return entries.front().markup.plainText();
}

// Two versions of "gen": the same words, other texts, other offsets.
fs::path version(const fs::path& dir, int number, bool gzipIndex) {
  std::vector<std::pair<std::string, std::string>> articles;
  for (const char* word : {"alpha", "beta", "gamma", "delta"}) {
    articles.emplace_back(word, std::string(word) + (number == 1 ? " in version one" : " in the longer version number two"));
  }
  const fs::path index = testing::makeDictdDictionary(dir, "gen", articles);
  if (gzipIndex) {
    EXPECT_EQ(testing::runTool({"gzip", "-n", "-S", ".gz", index.string()}).exitCode, 0);
    fs::rename(index.string() + ".gz", index);  // a gzip-compressed .index under its own name
  }
  return index;
}

// A gzip .index keeps no snapshot, but its record: version 2's data copied under version 1's
// index is refused (no word shows another's text), at every opening after, until the index
// comes too.
TEST(DictdPairing, AGzipIndexIsJudgedByItsRecord) {
  testing::TempDir dir;
  fs::create_directories(dir / "v2");
  const fs::path index = version(dir.path(), 1, true);
  version(dir / "v2", 2, true);
  MemoryOpenings records;
  EXPECT_NE(textOf(*DictdDictionary::open(index, judgedBy(records)), "beta").find("beta in version one"), std::string::npos);
  EXPECT_EQ(records.keptCount(), 1u);

  fs::copy_file(dir / "v2" / "gen.dict", dir / "gen.dict", fs::copy_options::overwrite_existing);
  for (int opening = 0; opening < 2; ++opening) {
    try {
      const auto opened = DictdDictionary::open(index, judgedBy(records));
      ADD_FAILURE() << "opened, beta shows: " << textOf(*opened, "beta");
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()).find("gen.dict does not belong with its index"), std::string::npos) << e.what();
    }
  }
  fs::copy_file(dir / "v2" / "gen.index", index, fs::copy_options::overwrite_existing);
  EXPECT_NE(textOf(*DictdDictionary::open(index, judgedBy(records)), "beta").find("beta in the longer version number two"),
            std::string::npos);
}

// A damaged record is taken for none (the opening is judged as a first one and keeps a whole
// record again); a whole record read back is the record written.
TEST(DictdPairing, ADamagedRecordIsTakenForNone) {
  testing::TempDir dir;
  const fs::path index = version(dir.path(), 1, false);
  MemoryOpenings records;
  DictdDictionary::open(index, judgedBy(records));
  const std::string whole = records.only();
  const auto record = common::PairingRecord::read(whole);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->write(), whole);
  EXPECT_EQ(record->samples.size(), 4u);  // every entry of a dictionary smaller than a sample
  for (const std::string& damaged : testing::damagedCopies(whole, 40)) {
    EXPECT_FALSE(common::PairingRecord::read(damaged).has_value());
    records.only() = damaged;
    EXPECT_NE(textOf(*DictdDictionary::open(index, judgedBy(records)), "gamma").find("gamma in version one"), std::string::npos);
    EXPECT_EQ(records.only(), whole);
  }
}

}  // namespace
}  // namespace tarnwick::dictd
