// Base forms of an inflected word ("houses" -> "house").
// Threading: const and safe to call from several threads at once. Never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dict {

class MorphologyProvider {
 public:
  virtual ~MorphologyProvider() = default;
  // Candidate base forms of `word`, possibly none.
  virtual std::vector<std::string> baseFormsOf(std::string_view word) const = 0;
};

}  // namespace tarnwick::dict
