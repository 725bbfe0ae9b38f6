// The one text form of times in the registry and history databases, and in everything that
// exports or imports history: "yyyy-MM-dd HH:mm:ss.SSS" in UTC, to the millisecond.
//
// A time is kept to the millisecond wherever it is stored or exported. Writing truncates toward
// the past (floor) to whole milliseconds, so a time read back equals truncateToMilliseconds of
// the time written, and a history exported and imported again compares equal, row by row, with
// the rows already stored (no duplicates on re-import).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::library {

using StoredTime = std::chrono::system_clock::time_point;

// The time floored to a whole millisecond.
StoredTime truncateToMilliseconds(StoredTime time) noexcept;

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC (Gregorian calendar; years 0000…9999).
std::string formatStoredTime(StoredTime time);

// Accepts exactly "yyyy-MM-dd HH:mm:ss.SSS" or "yyyy-MM-dd HH:mm:ss" (a valid calendar date and
// time of day, UTC); nothing for any other text.
std::optional<StoredTime> parseStoredTime(std::string_view text) noexcept;

}  // namespace tarnwick::library
