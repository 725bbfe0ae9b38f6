/*
 * Adapts a brace-list call to LibraryL10n::render: the arguments are copied into a vector, and an
 * empty language becomes nullopt instead of an empty name.
 */
#include "indexing/library_text.h"

#include <optional>
#include <vector>

#include "l10n/library_l10n.h"

namespace tarnwick::indexing {

std::string libraryText(std::string_view key, std::initializer_list<l10n::Argument> arguments,
                        std::string_view language) {
  const std::vector<l10n::Argument> values(arguments);
  return l10n::LibraryL10n::render(key, values,
                                   language.empty() ? std::nullopt : std::optional<std::string>(language));
}

}  // namespace tarnwick::indexing
