// Unicode regular expressions over ICU (std::regex is never used: it is not Unicode-aware and
// overflows the stack on long input). A Regex is immutable after construction and may be used
// from several threads at once (each call makes its own matcher).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::text {

struct RegexOptions {
  bool caseInsensitive = false;
  bool dotMatchesLineBreaks = false;
};

// A match: byte ranges into the searched UTF-8 text, whole match first, then each group
// (a group that did not take part has npos as its offset).
struct RegexMatch {
  struct Range {
    std::size_t offset = std::string::npos;
    std::size_t length = 0;
  };
  std::vector<Range> groups;
  std::string_view group(std::string_view text, std::size_t i) const;
};

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Regex {
 public:
  // Throws RegexError when the pattern does not compile.
  explicit Regex(std::string_view pattern, RegexOptions options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  std::optional<RegexMatch> firstMatch(std::string_view text) const;
  std::vector<RegexMatch> allMatches(std::string_view text) const;
  // ICU replacement syntax: $1 … refer to groups.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::text
