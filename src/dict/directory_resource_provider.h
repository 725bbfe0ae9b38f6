// Serves the files of one folder as article resources.
//
// A path is percent-decoded (used as written when that fails), stripped of leading '/', and
// resolved against the folder with symbolic links resolved and "."/".." removed; the result
// must lie inside the folder (itself resolved the same way). Paths that climb out with "..",
// absolute paths, and symbolic links that lead outside the folder are refused. Only regular
// files up to 256 MiB are served. The type comes from the path's extension as passed in.
//
// Immutable; resourceForPath may be called from several threads at once. Never throws.
#pragma once

#include <filesystem>

#include "dict/resource_provider.h"

namespace tarnwick::dict {

class DirectoryResourceProvider final : public DictionaryResourceProvider {
 public:
  explicit DirectoryResourceProvider(std::filesystem::path directory) : directory_(std::move(directory)) {}

  const std::filesystem::path& directory() const noexcept { return directory_; }

  std::optional<DictionaryResource> resourceForPath(std::string_view path) const override;

 private:
  std::filesystem::path directory_;
};

}  // namespace tarnwick::dict
