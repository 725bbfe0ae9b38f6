/*
 * Checks how the indexing worker count and the flag for building on add are read from a store,
 * here one kept in maps. With nothing stored the defaults are 1 worker and building switched on.
 */
#include "reader/reader_settings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace tarnwick::reader {
namespace {

// An absent key gives nullopt, distinct from a stored false or 0. The transparent comparator
// std::less<> lets find take the string_view without building a string.
class StoredSettings final : public SettingsReading {
 public:
  std::map<std::string, bool, std::less<>> bools;
  std::map<std::string, double, std::less<>> numbers;
  std::optional<bool> boolValue(std::string_view key) const override {
    auto found = bools.find(key);
    return found == bools.end() ? std::nullopt : std::optional<bool>(found->second);
  }
  std::optional<double> numberValue(std::string_view key) const override {
    auto found = numbers.find(key);
    return found == numbers.end() ? std::nullopt : std::optional<double>(found->second);
  }
};

// Finite values are rounded, then held to the range: 1.5 gives 2, 0.5 gives 1, 7.0 gives 3. NaN
// and both infinities give 1, so +inf differs from 1e300, which gives 3. The limits must apply
// before the conversion to int, which is undefined in C++ for a double out of range, such as
// 1e300.
TEST(ReaderSettings, WorkerCountIsRoundedHalfAwayFromZeroAndKeptWithinOneToThree) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::optional<double>, int>> cases = {
      {std::nullopt, 1}, {1.0, 1},   {1.4, 1},  {1.5, 2},  {2.0, 2},     {2.4, 2},       {2.5, 3},
      {2.9, 3},          {3.0, 3},   {3.49, 3}, {7.0, 3},  {0.0, 1},     {0.5, 1},       {-0.5, 1},
      {-4.0, 1},         {1e300, 3}, {DBL_MAX, 3}, {-DBL_MAX, 1}, {3e9, 3},  {-3e9, 1},
      {std::nan(""), 1}, {inf, 1},   {-inf, 1},
  };
  for (const auto& [stored, count] : cases) {
    EXPECT_EQ(indexingWorkerCount(stored), count) << (stored ? std::to_string(*stored) : std::string("nothing"));
  }
}

TEST(ReaderSettings, ReadsTheStoredValuesOrTheirDefaults) {
  StoredSettings settings;
  EXPECT_TRUE(autoBuildOnAdd(settings));
  EXPECT_EQ(indexingWorkers(settings), 1);
  settings.bools["autoBuildOnAdd"] = false;
  settings.numbers["indexingWorkers"] = 2.5;
  EXPECT_FALSE(autoBuildOnAdd(settings));
  EXPECT_EQ(indexingWorkers(settings), 3);
  settings.numbers["indexingWorkers"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(indexingWorkers(settings), 1);
}

TEST(ReaderSettings, TheAutoBuildReaderReadsTheStoreAtEveryCall) {
  auto settings = std::make_shared<StoredSettings>();
  // Made once, before the store changes, so the answers below must follow the stored flag and not
  // a value taken here.
  const auto enabled = autoBuildOnAddReader(settings);
  EXPECT_TRUE(enabled());
  settings->bools["autoBuildOnAdd"] = false;
  EXPECT_FALSE(enabled());
  settings->bools["autoBuildOnAdd"] = true;
  EXPECT_TRUE(enabled());
}

}  // namespace
}  // namespace tarnwick::reader
