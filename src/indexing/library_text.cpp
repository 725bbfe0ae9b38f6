#include "indexing/library_text.h"

#include <vector>

namespace tarnwick::indexing {

std::string libraryText(std::string_view key, std::initializer_list<l10n::Argument> arguments,
                        std::string_view language) {
  if (arguments.size() == 0) return std::string(key);
  const std::vector<l10n::Argument> values(arguments);
  return l10n::substitutePlaceholders(key, values, language);
}

}  // namespace tarnwick::indexing
