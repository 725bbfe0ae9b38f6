// The JSON rules every backup file follows, in one place: reading untrusted text with a size cap
// and a nesting limit checked before the parser sees it (a hostile file can neither exhaust
// memory nor drive a recursive parser deep), pretty writing with members in ascending name order
// and "/" left unescaped, compact writing for the sections handed between the envelope and its
// contributors, and dates as internet date-times in UTC with whole seconds and "Z".
//
// Plain functions; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backup/import_limits.h"

namespace tarnwick::backup {

// The deepest nesting of arrays and objects in `text`, counted without parsing (strings skipped).
int nestingDepth(std::string_view text) noexcept;

// The parsed value of `text`, or nothing when it is larger than `maxBytes`, nested deeper than
// kMaxBackupDepth, or not JSON.
std::optional<nlohmann::json> parseBounded(std::string_view text, std::size_t maxBytes = kMaxBackupBytes);

// Pretty text (two spaces), members sorted by name at every depth, "/" as itself, UTF-8 as is.
// Nothing when a value cannot be written (invalid UTF-8, a number that is not finite).
std::optional<std::string> writePretty(const nlohmann::json& value);
// The same without whitespace.
std::optional<std::string> writeCompact(const nlohmann::json& value);

using Time = std::chrono::system_clock::time_point;
// 2025-03-01T09:30:00Z: UTC, the fraction of a second dropped.
std::string formatDate(Time time);
// Reads the form formatDate writes, also with a fraction of a second (dropped) or a numeric
// offset ("+02:00"); nothing for anything else.
std::optional<Time> parseDate(std::string_view text);

}  // namespace tarnwick::backup
