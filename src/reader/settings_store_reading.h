// The reader's settings read from the host's settings store, by the catalogue's reading rules
// (settings/user_settings.h): a boolean or a number 1/0; a finite number that is not a boolean.
#pragma once

#include <memory>

#include "reader/reader_settings.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"

namespace tarnwick::reader {

class SettingsStoreReading final : public SettingsReading {
 public:
  // A null store reads as nothing stored.
  explicit SettingsStoreReading(std::shared_ptr<settings::SettingsStore> store) : store_(std::move(store)) {}
  std::optional<bool> boolValue(std::string_view key) const override {
    return settings::detail::readBoolean(store_.get(), key);
  }
  std::optional<double> numberValue(std::string_view key) const override {
    return settings::detail::readNumber(store_.get(), key);
  }

 private:
  std::shared_ptr<settings::SettingsStore> store_;
};

}  // namespace tarnwick::reader
