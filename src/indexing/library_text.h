// The library module's interface texts, looked up by their English text in the library's string
// tables (l10n::LibraryL10n) and filled through the placeholder substituter (never printf). A
// missing table or entry shows the English text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"

namespace tarnwick::indexing {

// `key` in `language` (empty: the process's preferred languages) with its placeholders filled
// from `arguments`. A text without arguments is returned as it is, never format-processed.
std::string libraryText(std::string_view key, std::initializer_list<l10n::Argument> arguments = {},
                        std::string_view language = {});

}  // namespace tarnwick::indexing
