// Small text helpers shared by the TEI reader and its HTML conversion. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::tei::detail {

// Trims spaces (Unicode space separators) and tabs, not line breaks, at both ends.
std::string_view trimSpacesAndTabs(std::string_view text);

// The first occurrence of `needle` (lower-case ASCII, starting with '<') at or after `from`,
// comparing ASCII letters without regard to case; npos when none. Only [from, end) is searched.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from,
                             std::size_t end = std::string_view::npos);

}  // namespace tarnwick::tei::detail
