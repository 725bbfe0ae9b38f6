#include "settings/settings_value.h"

#include <cmath>

namespace tarnwick::settings {

bool operator==(const Value& a, const Value& b) noexcept {
  const auto* x = a.get<double>();
  const auto* y = b.get<double>();
  if (x != nullptr && y != nullptr) return *x == *y || (std::isnan(*x) && std::isnan(*y));
  return a.v_ == b.v_;
}

std::optional<bool> asBoolean(const Value& value) noexcept {
  if (const auto* b = value.get<bool>()) return *b;
  if (const auto* i = value.get<std::int64_t>()) {
    if (*i == 1) return true;
    if (*i == 0) return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> asInteger(const Value& value) noexcept {
  if (const auto* i = value.get<std::int64_t>()) return *i;
  if (const auto* b = value.get<bool>()) return *b ? 1 : 0;
  if (const auto* d = value.get<double>()) {
    // Converting a double outside the range of the integer (or a NaN) is undefined, so the range
    // is checked first: [-2^63, 2^63) holds exactly the doubles that truncate to an int64.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact as a double
    if (!std::isfinite(*d) || *d < -kLimit || *d >= kLimit) return std::nullopt;
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> asNumber(const Value& value) noexcept {
  if (const auto* d = value.get<double>()) return *d;
  if (const auto* i = value.get<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* b = value.get<bool>()) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

}  // namespace tarnwick::settings
