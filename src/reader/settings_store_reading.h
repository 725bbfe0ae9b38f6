// The reader's settings read from the host's settings store.
#pragma once

#include <memory>

#include "reader/reader_settings.h"
#include "settings/settings_store.h"

namespace tarnwick::reader {

class SettingsStoreReading final : public SettingsReading {
 public:
  // A null store reads as nothing stored.
  explicit SettingsStoreReading(std::shared_ptr<settings::SettingsStore> store) : store_(std::move(store)) {}
  std::optional<bool> boolValue(std::string_view key) const override {
    return store_ ? store_->boolean(key) : std::nullopt;
  }
  std::optional<double> numberValue(std::string_view key) const override {
    return store_ ? store_->number(key) : std::nullopt;
  }

 private:
  std::shared_ptr<settings::SettingsStore> store_;
};

}  // namespace tarnwick::reader
