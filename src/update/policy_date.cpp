/*
 * Converts between the system clock and seconds counted from 2001, and moves such dates by
 * calendar years or days. Both adding functions check the range before and after the sum, so a
 * damaged date gives nothing instead of a wrong day.
 */
#include "update/policy_date.h"

#include <cmath>

namespace tarnwick::update {
namespace {

using namespace std::chrono;

constexpr double kSecondsPerDay = 86400;
// About ±28,000 years around 2001: every such day is a valid year_month_day.
constexpr double kLimit = 8.8e11;
constexpr sys_days kReference = sys_days(year(2001) / January / 1);

// Must come before the cast to a whole day count, which is undefined for NaN or a huge value.
bool inRange(double s) { return std::isfinite(s) && std::fabs(s) <= kLimit; }

}  // namespace

PolicyDate PolicyDate::fromSystem(system_clock::time_point t) {
  const auto since = duration_cast<duration<double>>(t - system_clock::time_point(kReference));
  return {since.count()};
}

std::optional<system_clock::time_point> PolicyDate::toSystem() const {
  // system_clock counts nanoseconds in 64 bits: about ±292 years around 1970.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
  return system_clock::time_point(kReference) +
         duration_cast<system_clock::duration>(duration<double>(seconds));
}

std::optional<PolicyDate> addingYears(PolicyDate date, int years) {
  if (!inRange(date.seconds)) return std::nullopt;
  // floor, not truncation, keeps the time of day positive before 2001: -1 gives day -1 and 86399
  // seconds, the last second of 2000-12-31.
  const double dayCount = std::floor(date.seconds / kSecondsPerDay);
  const double timeOfDay = date.seconds - dayCount * kSecondsPerDay;
  const year_month_day day{kReference + days(static_cast<long long>(dayCount))};
  year_month_day moved = day + std::chrono::years(years);
  if (!moved.ok()) moved = moved.year() / moved.month() / last;
  if (!moved.ok()) return std::nullopt;
  const double result =
      static_cast<double>((sys_days(moved) - kReference).count()) * kSecondsPerDay + timeOfDay;
  if (!inRange(result)) return std::nullopt;
  return PolicyDate{result};
}

std::optional<PolicyDate> addingDays(PolicyDate date, int count) {
  if (!inRange(date.seconds)) return std::nullopt;
  // A UTC day here is always 86400 seconds, so no calendar step is needed: 30 days add 2592000.
  const double result = date.seconds + static_cast<double>(count) * kSecondsPerDay;
  if (!inRange(result)) return std::nullopt;
  return PolicyDate{result};
}

}  // namespace tarnwick::update
