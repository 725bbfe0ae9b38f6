// The comparison form of text for in-article find: every user-perceived character (grapheme
// cluster) of the text turned into canonically decomposed code points, case-folded when asked,
// with each code point remembering the character it came from, so that a match found in the
// comparison form maps back to exact byte positions of the original text.
//
// Per character: NFD(c), or with folding NFD(default-full-case-fold(NFD(c))) (canonical caseless
// matching, no locale, no width folding, marks kept). So "é" and "e" + U+0301 compare equal,
// "ß" becomes "ss", "ﬁ" becomes "fi", "İ" becomes "i" + U+0307. Invalid UTF-8 compares as U+FFFD
// but keeps its bytes. Thread-safe; keeps nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::text {

struct SearchForm {
  std::u32string chars;                  // the comparison form, character after character
  std::vector<std::uint32_t> characterOf;  // for each code point of `chars`: its character's index
  std::vector<std::size_t> characterStart;  // byte offset of each character in the original, then its size

  std::size_t characterCount() const { return characterStart.empty() ? 0 : characterStart.size() - 1; }
  // True when position `i` of `chars` (0 … chars.size()) begins a character or is the end.
  bool startsCharacter(std::size_t i) const {
    return i == 0 || i >= chars.size() || characterOf[i] != characterOf[i - 1];
  }
  // Byte offset in the original of position `i` of `chars`, which startsCharacter(i).
  std::size_t byteOffset(std::size_t i) const {
    return i >= chars.size() ? characterStart.back() : characterStart[characterOf[i]];
  }
};

// Throws std::length_error for text of 4 GiB or more.
SearchForm searchForm(std::string_view utf8, bool foldCase);

// The comparison form alone (for a query).
std::u32string searchChars(std::string_view utf8, bool foldCase);

}  // namespace tarnwick::text
