// The nesting depth of a JSON text, counted without parsing (brackets inside strings skipped),
// so that a hostile file is refused before a recursive parser sees it. Used by the settings store
// and the backup reader. Pure; thread-safe.
#pragma once

#include <string_view>

namespace tarnwick::settings {

int jsonNestingDepth(std::string_view text) noexcept;

}  // namespace tarnwick::settings
