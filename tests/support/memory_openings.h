// Opening snapshots kept in memory for tests: refused for any other stamp, path or kind, as the
// library's folder of snapshots refuses them. `only()` is the one snapshot kept, to damage it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dict/opening_cache.h"

namespace tarnwick::testing {

class MemoryOpenings final : public dict::OpeningCache {
 public:
  std::optional<dict::SnapshotBytes> load(const dict::FileStamp& stamp, const std::filesystem::path& path,
                                          std::string_view kind) const noexcept override {
    const auto it = kept.find(std::string(kind) + '\n' + path.string());
    if (it == kept.end() || !(it->second.first == stamp)) return std::nullopt;
    return dict::SnapshotBytes(it->second.second);
  }
  void store(const dict::FileStamp& stamp, const std::filesystem::path& path, std::string_view kind,
             std::string_view bytes) const noexcept override {
    ++stores;
    kept[std::string(kind) + '\n' + path.string()] = {stamp, std::string(bytes)};
  }
  std::string& only() { return kept.begin()->second.second; }
  mutable std::map<std::string, std::pair<dict::FileStamp, std::string>> kept;
  mutable int stores = 0;
};

}  // namespace tarnwick::testing
