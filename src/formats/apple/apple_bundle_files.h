// Files inside an Apple dictionary bundle whose names come from the bundle itself: the style
// sheet and icon named in Info.plist and the resources named in articles.
//
// safeFile confines a name to a folder: the folder and the joined name are resolved (symbolic
// links followed, "." and ".." removed) and the result must lie strictly inside the resolved
// folder. Names that climb out with "..", absolute names, symbolic links (also dangling ones)
// that lead outside, and names that resolve to the folder itself are refused. The file need
// not exist.
//
// Stateless; safe from any thread. Nothing throws: refused names, missing, unreadable or
// non-regular files give nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/apple/apple_plist.h"

namespace tarnwick::apple::AppleBundleFiles {

// `name` ("/"-separated components) inside `folder`, resolved; nothing when refused.
std::optional<std::filesystem::path> safeFile(std::string_view name, const std::filesystem::path& folder);

// The bundle icon's bytes as stored: the names under "CFBundleIconFile", then "CFBundleIconName"
// (non-empty texts), each as given and, without an extension, with .icns .png .tiff .jpg .jpeg
// .bmp .gif appended; searched in contents/Resources first, then in contents.
std::optional<std::vector<std::uint8_t>> readBundleIcon(const std::filesystem::path& contents,
                                                        const PlistValue& plist);

// The text after the last '.' of the last "/"-separated component; empty when there is none.
std::string_view extensionOf(std::string_view name) noexcept;

}  // namespace tarnwick::apple::AppleBundleFiles
