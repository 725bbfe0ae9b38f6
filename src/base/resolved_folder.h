// The folder a path names, resolved once the way the file system resolves it.
//
// A user's folder is often reached through a symbolic link (a home on another disk, a ~/.local
// kept by a dotfile manager, a --data folder given as a link). The program resolves such a folder
// once, where it is chosen, and from then on works with the folder itself: the files it keeps
// inside its own folders are opened refusing links, which must not trip over a link above them.
#pragma once

#include <filesystem>

namespace tarnwick::base {

// `folder` made absolute against the working folder (no ".." folded by text), its existing part
// resolved by the file system (every symbolic link followed, "." and ".." taken as the file
// system takes them: "link/../data" is the folder beside the link's target), the missing rest
// appended clean, no trailing slash. A folder and a link to it give one path. Creates nothing;
// never throws: when even the working folder cannot be read, the path as given, folded by text.
std::filesystem::path resolvedFolder(const std::filesystem::path& folder) noexcept;

}  // namespace tarnwick::base
