// What the dictionaries of the process keep in memory after opening (entries, cards, keys,
// senses, inflated text), counted against one budget.
//
// Each opened dictionary holds a MemoryCharge and adds to it as it builds what it keeps; the
// bytes go back when the charge is destroyed (the dictionary removed or loaded again). A charge
// may not pass the share one dictionary may take, and all charges together may not pass the
// total: an add that would throws MemoryBudgetExceeded (category tooLarge), naming whether the
// dictionary held too many entries or needed too much memory, and adds nothing.
//
// The total is a ninety-sixth of the machine's memory, at least 256 MiB (what a machine of
// 24 GiB gets) and at most 1 GiB; the share three quarters of it (the largest honest dictionaries
// keep about 100 MB: goldendict-wordnet's text of 92 MiB and its cards). What is counted is what
// the containers hold; the process holds more (the heap's own keeping, an opening's passing
// buffers). Charges are checked at opening only, never in look-ups.
//
// Thread-safe: any number of charges may grow and shrink at once; one charge may be added to
// from several threads (the parts of one opening).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace tarnwick::base {

// What a refusal names: the entries a reader keeps (cards, entries, keys, senses) or memory as
// such (inflated text).
enum class BudgetMeasure { entries, memory };

class MemoryBudgetExceeded : public Error {
 public:
  MemoryBudgetExceeded(BudgetMeasure measure, const std::string& message)
      : Error(ErrorCategory::tooLarge, message), measure_(measure) {}
  BudgetMeasure measure() const noexcept { return measure_; }

 private:
  BudgetMeasure measure_;
};

struct MemoryBudgetLimits {
  std::uint64_t total = 0;  // all charges together
  std::uint64_t share = 0;  // one charge
};

// The limits in force, and the bytes all charges hold now.
MemoryBudgetLimits memoryBudgetLimits() noexcept;
std::uint64_t memoryBudgetHeld() noexcept;
// Sets the limits (the machine's unless set); the ones before. For tests and measurements.
MemoryBudgetLimits setMemoryBudget(MemoryBudgetLimits limits) noexcept;

// The bytes one dictionary keeps, counted while it lives. Movable, not copyable.
class MemoryCharge {
 public:
  MemoryCharge() = default;
  ~MemoryCharge() { settle(0); }
  MemoryCharge(MemoryCharge&& other) noexcept : bytes_(other.bytes_.exchange(0)) {}
  MemoryCharge& operator=(MemoryCharge&& other) noexcept;
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;

  // Adds `bytes`; throws MemoryBudgetExceeded (adding nothing) when the charge would pass the
  // share or all charges the total.
  void add(std::uint64_t bytes, BudgetMeasure measure);
  // Makes the charge exactly `bytes`: what an opening measured once it finished. Growing it
  // throws as add does; shrinking never throws.
  void settle(std::uint64_t bytes, BudgetMeasure measure = BudgetMeasure::memory);
  std::uint64_t bytes() const noexcept { return bytes_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> bytes_{0};
};

// Throws MemoryBudgetExceeded (entries) when `count` things built from `compressedBytes` bytes of
// a file are more than `allowance` plus one per `bytesPerItem` of them: what those bytes can
// plausibly hold. `what` names them in the message ("cards", "entries").
void checkPlausibleCount(std::uint64_t count, std::uint64_t compressedBytes, std::uint64_t allowance,
                         std::uint64_t bytesPerItem, const char* what);

}  // namespace tarnwick::base
