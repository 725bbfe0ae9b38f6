// The library's memory budget through the manager: an honest library of Debian's dictionaries
// loads under the machine's budget, a bomb split across files leaves the later dictionaries
// unavailable with the budget's reason, and what loaded dictionaries held goes back when they are
// removed or the library closes, so a library loaded again loads the same.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "memory_budget_override.h"
#include "gzip_bomb.h"
#include "library/library_store.h"
#include "manager/unavailable_reason.h"
#include "manager_fixtures.h"
#include "real_library.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1'048'576;

fs::path registryOf(const fs::path& dir, const std::vector<fs::path>& files) {
  fs::create_directories(dir / "registry");
  const fs::path registry = dir / "registry" / "Registry.sqlite";
  library::LibraryStore seed(registry);
  for (std::size_t i = 0; i < files.size(); ++i) seed.upsert(testing::recordFor(files[i], static_cast<std::int64_t>(i)));
  return registry;
}


TEST(LibraryMemoryBudget, DebiansDictionariesLoadUnderTheMachinesBudget) {
  std::vector<fs::path> files = {"/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz",
                                 "/usr/share/stardict/dic/XMLittre.ifo", "/usr/share/stardict/dic/czech-cizi.ifo"};
  // The dictd dictionaries the test command installs, named (not whatever else the folder holds).
  for (const char* name : {"devil", "elements", "foldoc", "freedict-deu-eng", "freedict-eng-deu", "freedict-eng-hin",
                           "gcide", "jargon", "vera", "wn"}) {
    files.push_back(fs::path("/usr/share/dictd") / (std::string(name) + ".index"));
  }
  for (const auto& path : files) ASSERT_TRUE(fs::exists(path)) << path << " (a test package is missing)";
  ASSERT_GE(files.size(), 13u);
  testing::TempDir dir;
  const fs::path registry = registryOf(dir.path(), files);
  const std::uint64_t before = base::memoryBudgetHeld();
  {
    testing::RealLibrary lib(registry, dir / "indexes");
    EXPECT_EQ(lib.manager->dictionaries().size(), files.size());
    for (const auto& record : lib.manager->unavailableRegistrations()) {
      ADD_FAILURE() << record.mainPath << ": " << lib.manager->loadFailureReason(record.id)->line;
    }
    const std::uint64_t held = base::memoryBudgetHeld() - before;
    EXPECT_GT(held, 64 * kMiB);  // the WordNet DSL's text alone is 92 MiB
    // Room to spare: an honest library is far from what the budget stops.
    EXPECT_LT(held, base::memoryBudgetLimits().total * 2 / 3);
  }
  EXPECT_EQ(base::memoryBudgetHeld(), before);
}

TEST(LibraryMemoryBudget, ABombSplitAcrossFilesLeavesTheLaterOnesUnavailableWithTheBudgetsReason) {
  testing::TempDir dir;
  // Five DSL files of 4 MiB of cards each, a few kilobytes in gzip: two fit the budget, three never
  // do. Loads run at once, and one counts its inflated text before it decodes it: one that comes
  // while another is between the two may be refused too, so one or two load.
  std::string text = "#NAME \"Part\"\n\n";
  while (text.size() < 4 * kMiB) text += "bomb\n\t" + std::string(200, 'x') + "\n";
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(dir / ("part" + std::to_string(i) + ".dsl.dz"));
    testing::writeGzipFile(files.back(), text);
  }
  const fs::path registry = registryOf(dir.path(), files);
  const std::uint64_t before = base::memoryBudgetHeld();
  const testing::MemoryBudgetOverride budget(before + 10 * kMiB, 10 * kMiB);
  const auto expectLoadedAsFarAsTheBudgetGoes = [&](testing::RealLibrary& lib, std::size_t registered) -> std::uint64_t {
    const std::size_t loaded = lib.manager->dictionaries().size();
    EXPECT_GE(loaded, 1u);
    EXPECT_LE(loaded, 2u);
    const auto unavailable = lib.manager->unavailableRegistrations();
    EXPECT_EQ(unavailable.size(), registered - loaded);
    for (const auto& record : unavailable) {
      const auto reason = lib.manager->loadFailureReason(record.id);
      if (!reason) {
        ADD_FAILURE() << record.mainPath << ": no reason";
        continue;
      }
      EXPECT_EQ(manager::unavailableKindName(reason->kind), "too_large") << reason->line;
      EXPECT_TRUE(reason->budget.has_value()) << reason->line;
      EXPECT_NE(reason->line.find("than the library may"), std::string::npos) << reason->line;
    }
    const std::uint64_t held = base::memoryBudgetHeld() - before;
    EXPECT_GT(held, loaded * 4 * kMiB);
    EXPECT_LE(held, 10 * kMiB);
    return held;
  };
  {
    testing::RealLibrary lib(registry, dir / "indexes");
    const std::uint64_t held = expectLoadedAsFarAsTheBudgetGoes(lib, 5);
    // A removed dictionary gives its share back.
    lib.manager->remove(lib.manager->dictionaries().front().id());
    EXPECT_TRUE(lib.executor.runUntil([&] { return base::memoryBudgetHeld() < before + held; }));
  }
  EXPECT_EQ(base::memoryBudgetHeld(), before);
  // Loaded again (the next start): nothing was kept from the first, so as many load as then.
  {
    testing::RealLibrary lib(registry, dir / "indexes");
    expectLoadedAsFarAsTheBudgetGoes(lib, 4);
  }
  EXPECT_EQ(base::memoryBudgetHeld(), before);
}

}  // namespace
}  // namespace tarnwick
