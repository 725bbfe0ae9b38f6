// SettingValue: the value of one reader setting as a backup carries it — a boolean, a double or a
// text — and its JSON form (a bare JSON boolean, number or string, no wrapping and no tag).
//
// Reading JSON tries, in this order: a boolean (only true and false) → bool; a number → double
// (a whole number such as 1 is a double too); a string → string; anything else (null, an array,
// an object) throws UnsupportedSettingValue, whose text is "Unsupported setting value". So a
// number always reads back as a double, and a numeral inside a JSON string as a text.
//
// A plain value; thread-safe as any value.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>
#include <string>
#include <variant>

namespace tarnwick::settings {

class SettingValue {
 public:
  using Variant = std::variant<bool, double, std::string>;

  explicit SettingValue(bool v) : v_(v) {}
  explicit SettingValue(double v) : v_(v) {}
  explicit SettingValue(std::string v) : v_(std::move(v)) {}
  explicit SettingValue(const char* v) : v_(std::string(v)) {}

  const Variant& variant() const noexcept { return v_; }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&v_);
  }

  // Same case and equal payloads (numbers numerically, texts by content).
  friend bool operator==(const SettingValue&, const SettingValue&) = default;

 private:
  Variant v_;
};

// The decoding error of a JSON value that is no boolean, number or string.
class UnsupportedSettingValue : public std::runtime_error {
 public:
  UnsupportedSettingValue() : std::runtime_error("Unsupported setting value") {}
};

nlohmann::json toJson(const SettingValue& value);
// Throws UnsupportedSettingValue (see the file comment).
SettingValue settingValueFromJson(const nlohmann::json& json);

}  // namespace tarnwick::settings
