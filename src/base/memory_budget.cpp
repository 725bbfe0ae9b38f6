/*
 * Keeps one process-wide sum of the bytes that all charges hold and checks each growth against two
 * limits. A charge grows through add, which tests the share, then the total, and only then changes
 * both the charge and the sum. It shrinks through settle, which the destructor and move assignment
 * also use to give bytes back. Both counts change under one mutex, so they stay in step.
 */
#include "base/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace tarnwick::base {

namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kTotalFloor = 256 * kMiB;
constexpr std::uint64_t kTotalCeiling = 1024 * kMiB;
constexpr std::uint64_t kMachineFraction = 96;

MemoryBudgetLimits machineLimits() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t machine =
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
  // A machine of 48 GiB gives 512 MiB and a share of 384 MiB; when sysconf tells nothing, machine
  // is 0 and the floor applies.
  const std::uint64_t total = std::clamp(machine / kMachineFraction, kTotalFloor, kTotalCeiling);
  return {total, total / 4 * 3};
}

// Guards held and the limits together, so that two adds never both pass the total.
std::mutex budgetMutex;
MemoryBudgetLimits limitsInForce = machineLimits();
std::uint64_t held = 0;

// Rounds up, so a single byte reads as 1 MiB.
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

[[noreturn]] void refuse(BudgetMeasure measure, std::uint64_t wanted, std::uint64_t limit, const char* whose) {
  const char* words = measure == BudgetMeasure::entries ? "holds more entries than the library may keep"
                                                        : "needs more memory than the library may use";
  throw MemoryBudgetExceeded(measure, std::string("the dictionary ") + words + ": " + mebibytes(wanted) + ", more than the " +
                                          mebibytes(limit) + " " + whose);
}

}  // namespace

MemoryBudgetLimits memoryBudgetLimits() noexcept {
  const std::lock_guard lock(budgetMutex);
  return limitsInForce;
}

std::uint64_t memoryBudgetHeld() noexcept {
  const std::lock_guard lock(budgetMutex);
  return held;
}

MemoryBudgetLimits setMemoryBudget(MemoryBudgetLimits limits) noexcept {
  const std::lock_guard lock(budgetMutex);
  // Charges already held are left as they are; lower limits only make later adds fail.
  return std::exchange(limitsInForce, limits);
}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
  if (this != &other) {
    settle(0);
    // The bytes change owner while the sum stays the same, so held is not touched here.
    bytes_.store(other.bytes_.exchange(0), std::memory_order_relaxed);
  }
  return *this;
}

void MemoryCharge::add(std::uint64_t bytes, BudgetMeasure measure) {
  if (bytes == 0) return;
  const std::lock_guard lock(budgetMutex);
  const std::uint64_t mine = bytes_.load(std::memory_order_relaxed);
  // Compared by subtraction, because mine + bytes could wrap; the first test keeps share - bytes
  // from going below zero. With a share of 100 and 70 held, 30 more passes and 31 is refused.
  if (bytes > limitsInForce.share || mine > limitsInForce.share - bytes) {
    refuse(measure, mine + bytes, limitsInForce.share, "one dictionary may take");
  }
  if (bytes > limitsInForce.total || held > limitsInForce.total - bytes) {
    refuse(measure, held + bytes, limitsInForce.total, "all dictionaries together may keep");
  }
  held += bytes;
  bytes_.store(mine + bytes, std::memory_order_relaxed);
}

void MemoryCharge::settle(std::uint64_t bytes, BudgetMeasure measure) {
  const std::uint64_t mine = bytes_.load(std::memory_order_relaxed);
  if (bytes > mine) {
    // Called before any lock is taken here: add locks the same mutex, which is not recursive.
    add(bytes - mine, measure);
    return;
  }
  if (bytes == mine) return;
  const std::lock_guard lock(budgetMutex);
  // Read again under the lock, as another thread may have changed the charge since. From 100 down
  // to 60 frees 40; a charge already at or below the target frees nothing.
  const std::uint64_t now = bytes_.load(std::memory_order_relaxed);
  const std::uint64_t freed = now - std::min(now, bytes);
  held -= std::min(held, freed);
  bytes_.store(now - freed, std::memory_order_relaxed);
}

void checkPlausibleCount(std::uint64_t count, std::uint64_t compressedBytes, std::uint64_t allowance,
                         std::uint64_t bytesPerItem, const char* what) {
  // With an allowance of 1,000 and one per 10 bytes, 5,000 bytes allow 1,500 items. bytesPerItem
  // must not be 0.
  const std::uint64_t plausible = allowance + compressedBytes / bytesPerItem;
  if (count <= plausible) return;
  throw MemoryBudgetExceeded(BudgetMeasure::entries,
                             "the dictionary holds more entries than the library may keep: " + std::to_string(count) + " " +
                                 what + " from " + std::to_string(compressedBytes) + " bytes of its file, more than " +
                                 std::to_string(allowance) + " and one per " + std::to_string(bytesPerItem) + " bytes");
}

}  // namespace tarnwick::base
