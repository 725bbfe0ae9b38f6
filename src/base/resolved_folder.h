// The folder a path names, resolved once the way the file system resolves it.
//
// A user's folder is often reached through a symbolic link (a home on another disk, a ~/.local
// kept by a dotfile manager, a --data folder given as a link). The program resolves such a folder
// once, where it is chosen, and from then on works with the folder itself: the files it keeps
// inside its own folders are opened refusing links, which must not trip over a link above them.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tarnwick::base {

// `folder` made absolute against the working folder (no ".." folded by text), its existing part
// resolved by the file system (every symbolic link followed, "." and ".." taken as the file
// system takes them: "link/../data" is the folder beside the link's target), the missing rest
// appended clean, no trailing slash. A folder and a link to it give one path. Creates nothing;
// never throws: when even the working folder cannot be read, the path as given, folded by text.
std::filesystem::path resolvedFolder(const std::filesystem::path& folder) noexcept;

}  // namespace tarnwick::base

namespace tarnwick::base {

// A symbolic link on the way to one of the program's own files that it does not follow: another
// user owns it, so it may lead the program's writes anywhere that user chooses.
class RefusedLink : public Error {
 public:
  explicit RefusedLink(const std::filesystem::path& link);
};

// `path` with the symbolic links on its way followed — a store folder or file the user moved to
// another disk and left a link in its place — when each is owned by the user who runs the program
// or by the owner of the folder the link stands in (the rule the kernel applies in shared
// folders); a link of another user throws RefusedLink naming it. A relative link is read from the
// folder it stands in; the path that results names no link, so a file opened refusing links
// (SQLite's NOFOLLOW) opens there. A missing tail is appended as it is; past 40 links, ELOOP
// (base::Error). Reads the file system only.
std::filesystem::path ownLinksFollowed(const std::filesystem::path& path);

}  // namespace tarnwick::base
