/*
 * Fills in a missing setting with the catalogue's default, so callers receive a plain value and
 * never an empty optional.
 */
#include "reader/reader_settings.h"

#include "settings/user_settings.h"

namespace tarnwick::reader {

using settings::UserSettings;

int indexingWorkerCount(std::optional<double> stored) noexcept {
  return static_cast<int>(settings::sanitizeIndexingWorkers(stored.value_or(UserSettings::indexingWorkers.defaultValue())));
}

int indexingWorkers(const SettingsReading& settings) {
  return indexingWorkerCount(settings.numberValue(UserSettings::indexingWorkers.key()));
}

bool autoBuildOnAdd(const SettingsReading& settings) { return settings.boolValue(UserSettings::autoBuildOnAdd.key()).value_or(UserSettings::autoBuildOnAdd.defaultValue()); }

std::function<bool()> autoBuildOnAddReader(std::shared_ptr<const SettingsReading> settings) {
  // A null reader gives true without consulting the default; the closure shares ownership, keeping
  // the settings alive between calls.
  return [settings = std::move(settings)] { return !settings || autoBuildOnAdd(*settings); };
}

}  // namespace tarnwick::reader
