/*
 * Converts time points to and from the fixed-width UTC text. Both directions split or join a
 * whole-millisecond count at a day boundary, and parsing takes each number from a fixed column
 * through one digit reader.
 */
#include "library/stored_time.h"

#include <cstdio>

namespace tarnwick::library {
namespace {

using namespace std::chrono;

// Accepts decimal digits alone, so a sign or space fails. Testing `at` first keeps the subtraction
// from wrapping; on failure `value` may hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) noexcept {
  value = 0;
  if (at > text.size() || count > text.size() - at) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// A plain cast would round toward zero and move times before 1970 forward: -0.5 ms must become -1
// ms, not 0.
StoredTime truncateToMilliseconds(StoredTime time) noexcept {
  return time_point_cast<StoredTime::duration>(floor<milliseconds>(time));
}

std::string formatStoredTime(StoredTime time) {
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  // Since `day` was floored, the remainder is never negative: -1 ms gives 1969-12-31 23:59:59.999.
  const hh_mm_ss<milliseconds> clock(ms - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::optional<StoredTime> parseStoredTime(std::string_view text) noexcept {
  // These two lengths keep every fixed index below in range.
  if (text.size() != 19 && text.size() != 23) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
  if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != ' ' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  if (text.size() == 23 && (text[19] != '.' || !digits(text, 20, 3, frac))) return std::nullopt;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Refuses 2023-02-29 and a leap second's 60; digits() yields no negatives, so upper bounds
  // suffice.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto ms = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(frac);
  return time_point_cast<StoredTime::duration>(ms);
}

}  // namespace tarnwick::library
