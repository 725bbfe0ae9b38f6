#include "base/resolved_folder.h"

#include <system_error>

namespace tarnwick::base {

std::filesystem::path resolvedFolder(const std::filesystem::path& folder) noexcept {
  namespace fs = std::filesystem;
  try {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) absolute = folder;
    // The longest part that exists is resolved through the file system (canonical), the rest
    // appended and folded by text: it does not exist, so no link can stand in it.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    // "…/data/": no trailing slash.
    if (resolved.has_relative_path() && resolved.filename().empty()) resolved = resolved.parent_path();
    return resolved;
  } catch (...) {
    return folder;
  }
}

}  // namespace tarnwick::base
