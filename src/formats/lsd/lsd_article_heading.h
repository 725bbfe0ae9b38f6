// One heading of an LSD index page: its characters, each marked as part of the sorted headword
// or not, and the reference of its article.
//
// On a page a heading stores only what it adds to the previous heading's text (the "known
// prefix"), plus characters inserted at fixed positions that are shown but not sorted (pairs of
// position and code unit). A backslash makes the next character literal; it is not stored.
// Values; load() only reports failure through the stream's failed flag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/lsd/lsd_bit_stream.h"
#include "formats/lsd/lsd_user_decoder.h"

namespace tarnwick::lsd {

struct LSDArticleHeading {
  struct CharInfo {
    bool sorted = true;    // part of the sorted headword
    bool escaped = false;  // followed a backslash
    char16_t chr = 0;
    friend bool operator==(const CharInfo&, const CharInfo&) = default;
  };
  struct Pair {
    std::int64_t position = 0;
    char16_t chr = 0;
  };

  std::vector<CharInfo> chars;
  // The article's position, counted from the start of the articles section.
  std::int64_t reference = 0;

  // Reads one heading at the stream's position. `knownPrefix` carries the previous heading's
  // text (escapes included) in and this heading's out. The caller tests the stream afterwards.
  static LSDArticleHeading load(const LSDUserDecoder& decoder, LSDBitStream& bstr, std::u16string& knownPrefix);

  // Merges the sorted text with the inserted characters; see the README for the rules.
  static std::vector<CharInfo> makeChars(std::span<const Pair> pairs, std::u16string_view text);

  // The sorted characters as text (ill-formed UTF-16 becomes U+FFFD): the headword.
  std::string text() const;
};

}  // namespace tarnwick::lsd
