/*
 * Two scans over the caller's text that copy nothing and keep no state. One narrows a view from
 * both ends, the other searches a bounded range for a needle; a returned view points into the text
 * passed in, which must outlive it.
 */
#include "formats/tei/tei_text.h"

#include <algorithm>
#include <cstring>


namespace tarnwick::tei::detail {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string_view trimSpacesAndTabs(std::string_view textIn) {
  // Tab and the space separators (Zs), as UTF-8.
  static constexpr std::string_view kSpaces[] = {
      "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  bool trimmed = true;
  // A pass tries each space at both ends, and a pass that removes nothing ends the loop. A
  // no-break space followed by a tab takes two removing passes, since the tab is tried first.
  while (trimmed && !textIn.empty()) {
    trimmed = false;
    for (const auto space : kSpaces) {
      if (textIn.starts_with(space)) {
        textIn.remove_prefix(space.size());
        trimmed = true;
      }
      if (textIn.ends_with(space)) {
        textIn.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return textIn;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from, std::size_t end) {
  end = std::min(end, text.size());
  if (needle.empty() || from >= end || needle.size() > end - from) return std::string_view::npos;
  const std::size_t last = end - needle.size();
  const char first = needle[0];
  std::size_t i = from;
  while (i <= last) {
    // memchr compares exact bytes, so the needle must not start with a letter, or its upper-case
    // form would be missed. The count ends at `last`, which keeps text[i + k] below `end`.
    const void* hit = std::memchr(text.data() + i, first, last - i + 1);
    if (!hit) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t k = 1;
    while (k < needle.size() && asciiLower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace tarnwick::tei::detail
