/*
 * Sorts a path into plain file, bundle or nothing: the regular-file test comes first, and only
 * when it fails is the path searched as a bundle folder.
 */
#include "indexes/dictionary_item.h"

#include <system_error>

#include "base/regular_file.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  // Both paths are resolved, so a bundle itself reached through a link still matches its own
  // files.
  const fs::path canonicalFile = fs::canonical(file, ec);
  if (ec) return false;
  const fs::path canonicalFolder = fs::canonical(folder, ec);
  if (ec) return false;
  auto f = canonicalFile.begin();
  // Compares whole components: /d/A2/Body.data is not inside /d/A, though the text is a prefix.
  for (auto part = canonicalFolder.begin(); part != canonicalFolder.end(); ++part, ++f) {
    if (f == canonicalFile.end() || *f != *part) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> bundleBodyData(const fs::path& folder) noexcept {
  // Building paths can throw, which would end the process in a noexcept function.
  try {
    if (!base::isFolder(folder)) return std::nullopt;
    for (const fs::path& candidate : {folder / "Contents" / "Resources" / "Body.data", folder / "Contents" / "Body.data"}) {
      if (base::isRegularFile(candidate) && inside(candidate, folder)) return candidate;
    }
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<DictionaryItem> dictionaryItemAt(const fs::path& path) noexcept {
  try {
    if (base::isRegularFile(path)) return DictionaryItem{DictionaryItem::Kind::file, path};
    if (auto body = bundleBodyData(path)) return DictionaryItem{DictionaryItem::Kind::bundle, std::move(*body)};
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tarnwick::library
