// PolicyDate: an instant as seconds (with fraction) since 2001-01-01 00:00:00 UTC — the form the
// beta update record stores — and the Gregorian calendar in UTC that the policy counts with.
// Plain values; pure functions; thread-safe.
#pragma once

#include <chrono>
#include <compare>
#include <optional>

namespace tarnwick::update {

struct PolicyDate {
  double seconds = 0;  // since 2001-01-01 00:00:00 UTC

  static PolicyDate fromSystem(std::chrono::system_clock::time_point t);
  static PolicyDate now() { return fromSystem(std::chrono::system_clock::now()); }
  // Nothing when the instant lies outside what the system clock can hold.
  std::optional<std::chrono::system_clock::time_point> toSystem() const;

  friend auto operator<=>(const PolicyDate&, const PolicyDate&) = default;
};

// The Gregorian calendar in UTC. Adding keeps the time of day; a day that the target month lacks
// is clamped to its last day (2024-02-29 plus one year is 2025-02-28). Nothing when the date or
// the result lies outside years -30000 … 30000 or is not finite.
std::optional<PolicyDate> addingYears(PolicyDate date, int years);
std::optional<PolicyDate> addingDays(PolicyDate date, int days);

}  // namespace tarnwick::update
