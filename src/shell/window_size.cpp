/*
 * Turns two stored numbers into a window size within its limits, with the whole decision made in
 * restoredWindowSize, which needs no store, and writes a size back as two numbers.
 */
#include "shell/window_size.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "settings/settings_store.h"

namespace tarnwick::shell {
namespace {

int fitted(double stored, int minimum, std::optional<int> screen) {
  // Compared as doubles first: a huge number never reaches the int conversion.
  double value = std::max(stored, static_cast<double>(minimum));
  // The cap itself is raised to the minimum: with minimum 560 and screen 500, a stored 900 gives
  // 560; with screen 1280 it stays 900.
  if (screen) value = std::min(value, static_cast<double>(std::max(*screen, minimum)));
  value = std::min(value, 1'000'000.0);
  return static_cast<int>(std::lround(value));
}

}  // namespace

WindowSize restoredWindowSize(std::optional<double> width, std::optional<double> height, const WindowSizeLimits& limits) {
  // One bad number discards both. NaN has to stop here, since std::max would hand it on towards
  // lround.
  if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height)) return limits.fallback;
  const auto screenWidth = limits.screen ? std::optional<int>(limits.screen->width) : std::nullopt;
  const auto screenHeight = limits.screen ? std::optional<int>(limits.screen->height) : std::nullopt;
  return {fitted(*width, limits.minimum.width, screenWidth), fitted(*height, limits.minimum.height, screenHeight)};
}

WindowSize readWindowSize(const settings::SettingsStore* store, const WindowSizeKeys& keys,
                          const WindowSizeLimits& limits) {
  if (!store) return limits.fallback;
  return restoredWindowSize(store->number(keys.width), store->number(keys.height), limits);
}

bool writeWindowSize(settings::SettingsStore* store, const WindowSizeKeys& keys, WindowSize size) {
  if (!store) return false;
  const bool width = static_cast<bool>(store->set(std::string(keys.width), static_cast<double>(size.width)));
  // The height is stored even when the width failed, because `&& width` comes last.
  return static_cast<bool>(store->set(std::string(keys.height), static_cast<double>(size.height))) && width;
}

}  // namespace tarnwick::shell
