// A dictionary identifier: a UUID held as its canonical text, 36 characters of lower-case
// hexadecimal digits in the 8-4-4-4-12 grouping ("0f8fad5b-d9cb-469f-a165-70867728950e").
//
// Parsing accepts upper-case digits and stores them lower-cased, so equality, order and hashing
// are by value. The runtime layer makes the application's identifiers and hands them over as
// text; random() exists for the aggregator, which names the sources it pins itself and must not
// depend on the runtime. Immutable; freely shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::dict {

class Uuid {
 public:
  // Nothing unless `text` is 36 characters of hexadecimal digits with '-' at offsets 8, 13, 18, 23.
  static std::optional<Uuid> parse(std::string_view text);

  // A fresh version-4 (random) identifier. Thread-safe.
  static Uuid random();

  // The canonical lower-case form.
  const std::string& string() const noexcept { return text_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  explicit Uuid(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tarnwick::dict

template <>
struct std::hash<tarnwick::dict::Uuid> {
  std::size_t operator()(const tarnwick::dict::Uuid& u) const noexcept {
    return std::hash<std::string>{}(u.string());
  }
};
