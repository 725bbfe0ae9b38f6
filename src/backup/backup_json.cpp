/*
 * Reads and writes the JSON text and dates of backups, reporting failure as an empty result
 * instead of an exception from the parser or writer. Reading goes from the cheapest check to the
 * dearest: size, nesting, then the parse. Both writers share one path that first walks the value
 * for numbers JSON cannot hold.
 */
#include "backup/backup_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "settings/json_depth.h"

namespace tarnwick::backup {

int nestingDepth(std::string_view text) noexcept { return settings::jsonNestingDepth(text); }

std::optional<nlohmann::json> parseBounded(std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes) return std::nullopt;
  if (nestingDepth(text) > kMaxBackupDepth) return std::nullopt;
  // With exceptions off, a syntax error yields a discarded value, which the next line turns into
  // nothing.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

bool allFinite(const nlohmann::json& value) {
  // Integers need no check; only floating-point values can be infinite or NaN.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!allFinite(element)) return false;
    }
  }
  return true;
}

std::optional<std::string> write(const nlohmann::json& value, int indent) {
  // nlohmann's objects are ordered maps (members by name) and it never escapes "/"; a number
  // that is not finite would come out as null, so it counts as a failure here.
  if (!allFinite(value)) return std::nullopt;
  try {
    // The strict handler makes dump throw on invalid UTF-8 instead of replacing or dropping bytes,
    // so a string is never silently altered.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Reads exactly `count` decimal digits from `at`. The result is -1 when the text is too short or
// holds anything else, signs and blanks included, so callers can test for a negative value.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> writePretty(const nlohmann::json& value) { return write(value, 2); }
// A negative indent is how nlohmann's dump is asked for a single line without whitespace.
std::optional<std::string> writeCompact(const nlohmann::json& value) { return write(value, -1); }

std::string formatDate(Time time) {
  // Flooring moves times before 1970 to the earlier second too: half a second before the epoch
  // prints as 23:59:59, not 00:00:00.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::optional<Time> parseDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // Must stay ahead of the separator checks: a text under 19 characters leaves the seconds at -1
  // and returns here, so the fixed indexes below are in range. Second 60 is accepted for leap
  // seconds and rolls over into the next minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // A point needs one to nine digits after it; their value is not used.
    if (at == start || at - start > 9) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
    // "+02:00" gives 120 and "-01:30" gives -90. The offset is subtracted at the end, so
    // 09:30+02:00 becomes 07:30 UTC.
    offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The range check above lets through days such as 30 February; the calendar refuses them here.
  if (!date.ok()) return std::nullopt;
  const auto midnight = std::chrono::sys_days(date);
  return Time(midnight) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second) -
         std::chrono::minutes(offsetMinutes);
}

}  // namespace tarnwick::backup
