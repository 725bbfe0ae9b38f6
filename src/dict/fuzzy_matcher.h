// Near-word suggestions: headwords spelled like a word.
// Threading: const and safe to call from several threads at once. Never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dict {

class FuzzyMatcher {
 public:
  virtual ~FuzzyMatcher() = default;
  // At most `limit` headwords spelled like `word`, best first; empty when limit < 1.
  virtual std::vector<std::string> near(std::string_view word, int limit) const = 0;
};

}  // namespace tarnwick::dict
