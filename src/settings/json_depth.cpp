/*
 * Finds the deepest bracket nesting in one pass without building anything, so "[{}]" gives 2 and a
 * text without brackets gives 0.
 */
#include "settings/json_depth.h"

#include <algorithm>

namespace tarnwick::settings {

int jsonNestingDepth(std::string_view text) noexcept {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace tarnwick::settings
