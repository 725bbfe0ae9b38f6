// The reader's stored settings as the reader core reads them, and the one place each read
// setting is converted and kept in range. The typed settings store implements
// SettingsReading; nothing here writes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnwick::reader {

// Reads one stored value by key: nothing when the key is missing or holds another type.
class SettingsReading {
 public:
  virtual ~SettingsReading() = default;
  virtual std::optional<bool> boolValue(std::string_view key) const = 0;
  virtual std::optional<double> numberValue(std::string_view key) const = 0;
};

// The settings read here are settings::UserSettings::indexingWorkers (how many index builds may
// run at once, default 1) and ::autoBuildOnAdd (whether dictionaries the user adds get their
// indexes built and switched on, default true); their keys come from that catalogue.

// The worker count for a stored value: the catalogue's sanitiser — rounded half away from zero
// (2.5 gives 3, 1.5 gives 2), then kept within 1…3. Nothing stored, NaN and infinities give the
// default 1; the value is kept in range as a real number before it becomes an integer, so no
// stored number is ever converted out of range.
int indexingWorkerCount(std::optional<double> stored) noexcept;

// The settings read through the rules above.
int indexingWorkers(const SettingsReading& settings);
bool autoBuildOnAdd(const SettingsReading& settings);
// What the indexing policy asks before it considers an added dictionary: the stored setting,
// read again at every call (so switching it takes effect without a new session).
std::function<bool()> autoBuildOnAddReader(std::shared_ptr<const SettingsReading> settings);

}  // namespace tarnwick::reader
