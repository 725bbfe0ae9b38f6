#include "reader/reader_settings.h"

#include <cmath>

namespace tarnwick::reader {

int indexingWorkerCount(std::optional<double> stored) noexcept {
  constexpr int kDefault = 1;
  constexpr double kLeast = 1.0;
  constexpr double kMost = 3.0;
  if (!stored || !std::isfinite(*stored)) return kDefault;
  const double rounded = std::round(*stored);  // halves away from zero
  if (rounded <= kLeast) return static_cast<int>(kLeast);
  if (rounded >= kMost) return static_cast<int>(kMost);
  return static_cast<int>(rounded);
}

int indexingWorkers(const SettingsReading& settings) {
  return indexingWorkerCount(settings.numberValue(kIndexingWorkersKey));
}

bool autoBuildOnAdd(const SettingsReading& settings) { return settings.boolValue(kAutoBuildOnAddKey).value_or(true); }

std::function<bool()> autoBuildOnAddReader(std::shared_ptr<const SettingsReading> settings) {
  return [settings = std::move(settings)] { return !settings || autoBuildOnAdd(*settings); };
}

}  // namespace tarnwick::reader
