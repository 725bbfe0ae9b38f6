// A stored setting: a boolean, a 64-bit integer, a double, a text, binary data, or an array or
// dictionary of settings. The kind is part of the value: the text "1" is not the integer 1, and
// 1 is not 1.0.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::settings {

using Data = std::vector<std::uint8_t>;

class Value {
 public:
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value>;
  using Variant = std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary>;

  Value(bool v) : v_(v) {}                                // NOLINT(google-explicit-constructor)
  Value(std::int64_t v) : v_(v) {}                        // NOLINT(google-explicit-constructor)
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}      // NOLINT(google-explicit-constructor)
  Value(double v) : v_(v) {}                              // NOLINT(google-explicit-constructor)
  Value(std::string v) : v_(std::move(v)) {}              // NOLINT(google-explicit-constructor)
  Value(const char* v) : v_(std::string(v)) {}            // NOLINT(google-explicit-constructor)
  Value(Data v) : v_(std::move(v)) {}                     // NOLINT(google-explicit-constructor)
  Value(Array v) : v_(std::move(v)) {}                    // NOLINT(google-explicit-constructor)
  Value(Dictionary v) : v_(std::move(v)) {}               // NOLINT(google-explicit-constructor)

  const Variant& variant() const noexcept { return v_; }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&v_);
  }

  // Exact comparison of kind and content (a NaN equals a NaN here, so that a stored NaN reads
  // back equal).
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  Variant v_;
};

// The conversions the typed getters of the store apply; nothing when the value does not read
// as the kind asked for.
//  - boolean: a boolean; an integer 1 or 0.
//  - integer: an integer; a boolean as 1 or 0; a finite double inside the 64-bit range,
//    truncated toward zero (NaN, infinities and values out of range give nothing).
//  - number: a double; an integer; a boolean as 1.0 or 0.0.
// A text never reads as a number or a boolean, whatever it holds.
std::optional<bool> asBoolean(const Value& value) noexcept;
std::optional<std::int64_t> asInteger(const Value& value) noexcept;
std::optional<double> asNumber(const Value& value) noexcept;

}  // namespace tarnwick::settings
