// Info.plist as a small tree of values: property lists in XML or binary form, read with
// libplist and copied into plain C++ values so that nothing else touches the library.
//
// Only the kinds the reader uses keep their value: text, integers (signed 64-bit; larger
// unsigned values wrap), lists and dictionaries. Reals, booleans, dates, data and UIDs become
// `other`, which every accessor treats as missing. Nesting deeper than kMaxPlistDepth is cut
// off (the deeper values become `other`).
// Values are immutable after parsing; share them freely. Parsing never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::apple {

inline constexpr int kMaxPlistDepth = 64;

class PlistValue {
 public:
  struct Other {
    friend bool operator==(const Other&, const Other&) = default;
  };
  using Array = std::vector<PlistValue>;
  using Dict = std::vector<std::pair<std::string, PlistValue>>;  // in the file's order
  using Value = std::variant<Other, std::string, std::int64_t, Array, Dict>;

  PlistValue() = default;
  explicit PlistValue(Value value) : value_(std::move(value)) {}

  // The value itself, for building a tree in place.
  Value& value() noexcept { return value_; }

  const std::string* text() const noexcept { return std::get_if<std::string>(&value_); }
  const std::int64_t* integer() const noexcept { return std::get_if<std::int64_t>(&value_); }
  const Array* array() const noexcept { return std::get_if<Array>(&value_); }
  const Dict* dict() const noexcept { return std::get_if<Dict>(&value_); }

  // In a dictionary: the value under `key` (the first one when a key repeats); nothing for a
  // missing key or when this is not a dictionary.
  const PlistValue* find(std::string_view key) const noexcept;
  // Typed shortcuts over find(); a value of another kind counts as missing.
  const std::string* textFor(std::string_view key) const noexcept;
  const std::int64_t* integerFor(std::string_view key) const noexcept;
  const Array* arrayFor(std::string_view key) const noexcept;
  const Dict* dictFor(std::string_view key) const noexcept;

 private:
  Value value_;
};

// The property list in `bytes` (XML or binary, told apart by the "bplist00" magic), or nothing
// when it does not parse.
std::optional<PlistValue> parsePropertyList(codec::ByteView bytes);

}  // namespace tarnwick::apple
