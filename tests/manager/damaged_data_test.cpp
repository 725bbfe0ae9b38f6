// A start with every registered dictionary's data file replaced at rest by a decompression bomb:
// the restore refuses each as damaged, naming the data file and why, with the inflations' memory
// bounded however many restore at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/gzip_member.h"
#include "dictd_sample.h"
#include "gzip_bomb.h"
#include "manager/dictionary_manager.h"
#include "manager/unavailable_reason.h"
#include "manager_fixtures.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1 << 20;

TEST(ManagerDamagedData, EightBombsAtAStartAreDamagedAndHoldOnlyTheirSteps) {
  testing::TempDir dir;
  testing::ManagerHarness h;
  h.manager->setRestoreParallelism(8);
  // One bomb of 256 MiB of zeros, copied in place of each dictionary's data.
  testing::writeGzipBomb(dir / "bomb.gz", 256 * kMiB);
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    const fs::path folder = dir / ("d" + std::to_string(i));
    fs::create_directory(folder);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int w = 0; w < 50; ++w) entries.emplace_back("w" + std::to_string(w), "definition " + std::to_string(w));
    const fs::path index = testing::makeDictdDictionary(folder, "gen", entries);
    fs::remove(folder / "gen.dict");
    fs::copy_file(dir / "bomb.gz", folder / "gen.dict.dz");
    auto record = testing::recordFor(index, i);
    record.format = "dictd";
    h.store->real().upsert(record);
    ids.push_back(record.id);
  }

  codec::Gzip::resetInflationPeak();
  const std::uint64_t before = codec::Gzip::inflationMemory().held;
  h.restore();
  EXPECT_TRUE(h.manager->dictionaries().empty());
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, 8 * 2 * kMiB);
  for (const auto& id : ids) {
    const auto why = h.manager->loadFailureReason(id);
    ASSERT_TRUE(why.has_value()) << id;
    EXPECT_EQ(why->kind, manager::UnavailableKind::damaged) << why->line;
    EXPECT_EQ(why->file.filename(), "gen.dict.dz") << why->line;
    EXPECT_NE(why->line.find("decompression bomb"), std::string::npos) << why->line;
    EXPECT_EQ(why->line.find("missing"), std::string::npos) << why->line;
  }
}

}  // namespace
}  // namespace tarnwick
