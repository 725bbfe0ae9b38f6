// The library's memory budget set for one test (base::setMemoryBudget), the limits before put
// back when it ends: small fixtures show the limits that real dictionaries would reach.
#pragma once

#include <cstdint>

#include "base/memory_budget.h"

namespace tarnwick::testing {

class MemoryBudgetOverride {
 public:
  MemoryBudgetOverride(std::uint64_t total, std::uint64_t share) : before_(base::setMemoryBudget({total, share})) {}
  ~MemoryBudgetOverride() { base::setMemoryBudget(before_); }
  MemoryBudgetOverride(const MemoryBudgetOverride&) = delete;
  MemoryBudgetOverride& operator=(const MemoryBudgetOverride&) = delete;

 private:
  base::MemoryBudgetLimits before_;
};

}  // namespace tarnwick::testing
