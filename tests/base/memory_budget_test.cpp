// The library's memory budget: a charge may not pass its share, all charges not the total; a
// refused add adds nothing; bytes go back when a charge settles lower, moves or is destroyed.
#include "base/memory_budget.h"
#include "memory_budget_override.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::base {
namespace {

constexpr std::uint64_t kKiB = 1024;


// Returns the measure named by the refusal, or nullopt when the add went through. An accepted add
// stays charged, so a caller has to count those bytes in its later sums.
std::optional<BudgetMeasure> refusal(MemoryCharge& charge, std::uint64_t bytes, BudgetMeasure measure) {
  try {
    charge.add(bytes, measure);
    return std::nullopt;
  } catch (const MemoryBudgetExceeded& e) {
    EXPECT_EQ(e.category(), ErrorCategory::tooLarge);
    return e.measure();
  }
}

// Reads the limits with no override in place, so only ranges can be checked: a total from 256 MiB
// to 1 GiB. The smallest total gives a share of 256 / 4 * 3 = 192 MiB.
TEST(MemoryBudget, TheMachinesBudgetLetsAGreatDictionaryThrough) {
  const MemoryBudgetLimits limits = memoryBudgetLimits();
  EXPECT_GE(limits.total, 256 * kKiB * kKiB);
  EXPECT_LE(limits.total, 1024 * kKiB * kKiB);
  EXPECT_EQ(limits.share, limits.total / 4 * 3);
  EXPECT_GE(limits.share, 192 * kKiB * kKiB);
}

TEST(MemoryBudget, AChargePastItsShareOrAllPastTheTotalIsRefusedAndAddsNothing) {
  const testing::MemoryBudgetOverride budget(100 * kKiB, 60 * kKiB);
  const std::uint64_t base = memoryBudgetHeld();
  MemoryCharge first;
  first.add(50 * kKiB, BudgetMeasure::entries);
  // 50 + 11 = 61 KiB passes the 60 KiB share but not the 100 KiB total, so the share alone must
  // refuse.
  EXPECT_EQ(refusal(first, 11 * kKiB, BudgetMeasure::entries), BudgetMeasure::entries);  // past the share
  EXPECT_EQ(first.bytes(), 50 * kKiB);
  MemoryCharge second;
  // 51 KiB fits this charge's own share; with the 50 KiB of the first it makes 101 KiB, over the
  // total.
  EXPECT_EQ(refusal(second, 51 * kKiB, BudgetMeasure::memory), BudgetMeasure::memory);  // past the total
  EXPECT_EQ(second.bytes(), 0u);
  second.add(50 * kKiB, BudgetMeasure::memory);  // exactly the total
  EXPECT_EQ(memoryBudgetHeld(), base + 100 * kKiB);
  EXPECT_TRUE(refusal(second, 1, BudgetMeasure::memory).has_value());
}

TEST(MemoryBudget, BytesGoBackWhenAChargeSettlesLowerMovesOrEnds) {
  const testing::MemoryBudgetOverride budget(100 * kKiB, 100 * kKiB);
  const std::uint64_t base = memoryBudgetHeld();
  {
    MemoryCharge charge;
    charge.add(80 * kKiB, BudgetMeasure::entries);
    charge.settle(30 * kKiB);
    EXPECT_EQ(memoryBudgetHeld(), base + 30 * kKiB);
    // The move hands the 30 KiB over without counting them twice, and the emptied charge must not
    // give them back again when the block ends.
    MemoryCharge moved(std::move(charge));
    EXPECT_EQ(moved.bytes(), 30 * kKiB);
    EXPECT_EQ(memoryBudgetHeld(), base + 30 * kKiB);
    MemoryCharge other;
    other.add(10 * kKiB, BudgetMeasure::entries);
    other = std::move(moved);  // other's own 10 KiB go back
    EXPECT_EQ(memoryBudgetHeld(), base + 30 * kKiB);
  }
  EXPECT_EQ(memoryBudgetHeld(), base);
}

// The share equals the total, so the shared total is what limits the threads. Each has its own
// charge and asks for 1000 * 256 bytes, about 250 KiB, so even one could fill the 64 KiB.
TEST(MemoryBudget, ManyThreadsAddingAtOnceNeverPassTheTotal) {
  const testing::MemoryBudgetOverride budget(64 * kKiB, 64 * kKiB);
  const std::uint64_t base = memoryBudgetHeld();
  std::vector<MemoryCharge> charges(8);
  std::vector<std::thread> threads;
  for (MemoryCharge& charge : charges) {
    threads.emplace_back([&charge] {
      for (int i = 0; i < 1000; ++i) {
        try {
          charge.add(kKiB / 4, BudgetMeasure::entries);
        } catch (const MemoryBudgetExceeded&) {
        }
      }
    });
  }
  // Joining comes before the sums, since the threads write to these charges through references.
  for (std::thread& t : threads) t.join();
  std::uint64_t sum = 0;
  for (const MemoryCharge& charge : charges) sum += charge.bytes();
  EXPECT_EQ(sum, 64 * kKiB - base);
  EXPECT_EQ(memoryBudgetHeld(), 64 * kKiB);
}

TEST(MemoryBudget, APlausibleCountIsTheAllowanceAndOnePerSoManyBytes) {
  // 800 bytes at one card per 8 bytes give 100, and the allowance adds 1000: 1100 cards pass, 1101
  // do not.
  EXPECT_NO_THROW(checkPlausibleCount(1000 + 100, 800, 1000, 8, "cards"));
  try {
    checkPlausibleCount(1000 + 101, 800, 1000, 8, "cards");
    FAIL() << "no refusal";
  } catch (const MemoryBudgetExceeded& e) {
    EXPECT_EQ(e.measure(), BudgetMeasure::entries);
    EXPECT_NE(std::string(e.what()).find("1101 cards from 800 bytes"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tarnwick::base
