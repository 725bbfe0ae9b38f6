// The interface label of an index type: its stored name ("Body", "Fuzzy", "Full text") looked up
// in the library's text tables.
#pragma once

#include <string>

#include "l10n/library_l10n.h"
#include "indexes/index_storage.h"

namespace tarnwick::indexing {

// In the language of `locale` (a locale identifier such as "de_CH").
inline std::string label(library::IndexType type, const std::string& locale) {
  return l10n::LibraryLocalizer{locale}(library::rawValue(type));
}

// In the language of the process's locale.
inline std::string label(library::IndexType type) {
  return l10n::LibraryLocalizer::current()(library::rawValue(type));
}

}  // namespace tarnwick::indexing
