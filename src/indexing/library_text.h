// The library module's interface texts, looked up by their English text and filled through the
// placeholder substituter (never printf). Until the library's string tables arrive every
// language shows the English text; this is the one place that changes when they do.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"

namespace tarnwick::indexing {

// `key` in `language` (empty: the library's default language) with its placeholders filled
// from `arguments`. A text without arguments is returned as it is, never format-processed.
std::string libraryText(std::string_view key, std::initializer_list<l10n::Argument> arguments = {},
                        std::string_view language = {});

}  // namespace tarnwick::indexing
