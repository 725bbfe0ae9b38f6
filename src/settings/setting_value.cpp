/*
 * Maps a setting to bare JSON by the type it holds, and back by testing the JSON type.
 */
#include "settings/setting_value.h"

#include <nlohmann/json.hpp>

namespace tarnwick::settings {

nlohmann::json toJson(const SettingValue& value) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, value.variant());
}

SettingValue settingValueFromJson(const nlohmann::json& json) {
  if (json.is_boolean()) return SettingValue(json.get<bool>());
  // True for whole numbers too, so 1 becomes 1.0.
  if (json.is_number()) return SettingValue(json.get<double>());
  if (json.is_string()) return SettingValue(json.get<std::string>());
  throw UnsupportedSettingValue();
}

}  // namespace tarnwick::settings
