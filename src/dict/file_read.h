// Whole-file reads for the icon search and the folder resource provider, over base::RegularFile.
// Only regular files are read; folders, devices, unreadable files and files over `maxBytes`
// give nothing. With `followFinalSymlink` false, a symbolic link in the last component is
// refused. Thread-safe; never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick::dict {

// The largest file read whole: 256 MiB, the bound on any decoded block or resource.
inline constexpr std::uint64_t kMaxWholeFileBytes = 256ull * 1024 * 1024;

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                         std::uint64_t maxBytes = kMaxWholeFileBytes,
                                                         bool followFinalSymlink = true);

}  // namespace tarnwick::dict
