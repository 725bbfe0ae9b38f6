// Normalisation, user-perceived characters (grapheme clusters), root-locale casing,
// trimming and character properties over UTF-8 text. Invalid UTF-8 is read as U+FFFD (nfc, nfd,
// toUpper, toLower give it back as U+FFFD; graphemes and trim keep the bytes as they are).
// Thread-safe: each thread keeps its own ICU break iterator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnwick::text {

std::string nfc(std::string_view utf8);
std::string nfd(std::string_view utf8);

// The grapheme clusters of `utf8`, as views into it (ASCII fast path).
std::vector<std::string_view> graphemes(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);

namespace detail {
using GraphemeVisitor = bool (*)(void* state, std::string_view cluster);
bool walkGraphemes(std::string_view utf8, GraphemeVisitor visitor, void* state);
}  // namespace detail

// Calls visit(cluster) with each grapheme cluster of `utf8` in order (the clusters graphemes()
// gives, as views into `utf8`) until visit returns false; returns false when it stopped early.
// Nothing is collected: memory stays small however long the text (a run of valid non-ASCII text
// is segmented by ICU straight from the UTF-8; only invalid UTF-8 is buffered, for its own run).
// The visitor may start walks of its own (nested walks use their own iterator).
template <typename Visit>
bool forEachGrapheme(std::string_view utf8, Visit&& visit) {
  using V = std::remove_reference_t<Visit>;
  return detail::walkGraphemes(
      utf8, [](void* state, std::string_view cluster) -> bool { return (*static_cast<V*>(state))(cluster); },
      const_cast<void*>(static_cast<const void*>(&visit)));
}

// True when the ASCII byte at `pos` of `utf8` is a grapheme cluster of its own: no combining
// mark, spacing mark or joiner follows it and no prepended character comes before it. False for
// a byte that is not ASCII, a position past the end, or ill-formed UTF-8 beside the byte.
bool isLoneAsciiCluster(std::string_view utf8, std::size_t pos);

// True when `text` begins with `prefix` and the prefix ends between two grapheme clusters of
// `text` (so "क" is not a whole-character prefix of "कि", whose vowel sign joins the consonant).
bool beginsWithWholeCharacters(std::string_view text, std::string_view prefix);

// Root-locale (no language rules) full case mapping.
std::string toUpper(std::string_view utf8);
std::string toLower(std::string_view utf8);

// Removes leading and trailing Unicode white space and line breaks (White_Space property).
std::string_view trim(std::string_view utf8);

// Unicode properties of a code point (for a grapheme, ask about its first code point):
// letter = general category L (Lu Ll Lt Lm Lo); number = category N (Nd Nl No);
// white space = the White_Space property (spaces, tabs, line breaks, NEL, LS, PS …).
bool isLetter(char32_t cp) noexcept;
bool isNumber(char32_t cp) noexcept;
bool isWhiteSpace(char32_t cp) noexcept;

// Decodes UTF-8 into code points (invalid sequences become U+FFFD) and back.
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view cps);
// Appends one code point as UTF-8 (a surrogate or a value above U+10FFFF becomes U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// A character that changes how the text around it is laid out, made visible, for text from
// outside the program shown on one line: a control character (a line feed in a file name) as its
// Control Pictures symbol (U+2400 …, U+2421 for DEL), a C1 control, a line or paragraph separator
// or a bidirectional control (U+202E turning the rest of a line around) as U+FFFD; any other code
// point as it is.
char32_t visibleControl(char32_t cp) noexcept;
// `utf8` with every such character made visible (invalid UTF-8 as U+FFFD).
std::string visibleControls(std::string_view utf8);

}  // namespace tarnwick::text
