// Internal helpers shared by the measures of this folder: the character fast path and
// cheap access to code points of text the text layer has already folded (well-formed UTF-8).
// Thread-safe; no shared state.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::fuzzy::detail {

// True when every byte of `s` is one user-perceived character: ASCII with no CR (CR LF is
// a single grapheme cluster).
bool isBytePerCharacter(std::string_view s) noexcept;

// The code point starting at s[0] and its length in bytes. REQUIRES: !s.empty().
// Malformed bytes decode as U+FFFD of length 1 (never happens for folded text).
char32_t decodeFirst(std::string_view s, std::size_t& length) noexcept;

}  // namespace tarnwick::fuzzy::detail
