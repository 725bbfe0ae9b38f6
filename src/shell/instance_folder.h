// The private folder of the single-instance socket, and the check of what lies in it.
//
// A later start hands its word (what the user looks up) to the running instance through a local
// socket and trusts what answers there, so the socket must live in a folder nobody else can
// write to or swap. chooseInstanceFolder(runtimeDir, tempDir, user) picks:
//   1. `runtimeDir` ($XDG_RUNTIME_DIR) when it is a private folder of `user`;
//   2. else `<tempDir>/tarnwick-<user>`, made with mode 0700 when missing, and used only when it
//      then is a private folder of `user` (another user may have made it first);
//   3. else, when `tempDir`'s path is too long for a socket (a long $TMPDIR), `/tmp/tarnwick-<user>`
//      on the same terms;
//   4. else none: the caller runs without hand-over. A folder that fails the check is never used,
//      repaired or removed.
// A private folder of `user` is a real folder (lstat: a symbolic link is refused, never followed)
// owned by `user`, with all the owner's permission bits and none for group or others.
//
// Plain functions over the file system; thread-safe as the file system is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace tarnwick::shell {

enum class FolderProblem { none, missing, notAFolder, link, otherOwner, openToOthers };

FolderProblem privateFolderProblem(const std::filesystem::path& folder, uid_t user);
// A few words for the log ("a symbolic link", "owned by another user" …).
const char* describeFolderProblem(FolderProblem problem);

struct InstanceFolder {
  std::filesystem::path folder;  // empty: none is usable
  std::string refusal;           // why a folder was passed over, for the log (empty when none was)
};

// The socket's file name is this long ("tarnwick-<16 hex digits>.socket"), and the whole path at
// most kLongestSocketPath bytes: a folder whose socket would be longer is not chosen (a runtime
// folder of up to 73 bytes holds it). A socket's path (sun_path) holds 107 bytes and its ending
// zero; Qt's listen refuses the 107th.
inline constexpr std::size_t kLongestSocketName = 32;
inline constexpr std::size_t kLongestSocketPath = 106;

// `runtimeDir`: the variable's value, empty when unset.
InstanceFolder chooseInstanceFolder(const std::string& runtimeDir, const std::filesystem::path& tempDir, uid_t user);

// What lies at the socket's path in the instance folder (lstat, never followed).
enum class SocketEntry {
  missing,
  ours,        // a socket owned by `user`: connect, then check who listens
  replaceable, // something else owned by `user` (a file or link left behind): remove it, listen
  foreign,     // owned by another user: neither connected to nor removed
};
SocketEntry checkSocketEntry(const std::filesystem::path& path, uid_t user);

// What names one data folder to the single-instance socket and its lock, however the folder is
// written: for a folder that exists, its identity (device and inode, through symbolic links, so a
// link, a relative spelling, ".." or a bind mount of the folder is the same folder); for one that
// does not, its absolute path with links in the existing part resolved, "." and ".." folded and a
// trailing slash dropped. Empty for an empty path (the user's default storage has no folder).
std::string instanceKey(const std::filesystem::path& dataFolder);

}  // namespace tarnwick::shell
