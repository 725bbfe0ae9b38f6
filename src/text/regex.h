// Unicode regular expressions over ICU (std::regex is never used: it is not Unicode-aware and
// overflows the stack on long input). A Regex is immutable after construction and may be used
// from several threads at once (each call makes its own matcher). Patterns use ICU syntax.
// Matching keeps its backtracking state on the heap, bounded at 256 MiB per call, and its work is
// bounded by RegexOptions::workLimit: long input (megabytes) is fine; a call that would go
// beyond either bound throws RegexError rather than report "no match" or hang.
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
  // Work budget of one call (firstMatch, allMatches, replaceAll) in ICU match-engine units
  // (about 0.2 ms each on a 2.6 GHz core), raised by 2048 units per MiB of searched text: a
  // call that runs away on hostile text (catastrophic backtracking, a lazy group scanned to the
  // end from every start) throws RegexError after some seconds instead of hanging. 0: no limit.
  int workLimit = 25'000;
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
  // Throws RegexError when the pattern does not compile. The matching functions throw
  // RegexError when a call goes beyond its memory or work bound.
  explicit Regex(std::string_view pattern, RegexOptions options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  std::optional<RegexMatch> firstMatch(std::string_view text) const;
  std::vector<RegexMatch> allMatches(std::string_view text) const;
  // ICU replacement syntax: $0, $1 … refer to groups, "\\$" is a literal dollar sign.
  // Invalid UTF-8 in `text` comes back as U+FFFD.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::text
