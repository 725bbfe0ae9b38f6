/*
 * Finds a private folder for the application's socket, judges what already lies at a socket path
 * and derives a key that identifies a data folder. The choice tries the runtime folder first, then
 * a per-user folder under the temporary one, and collects a reason for each candidate it passes
 * over. Candidates are judged by lstat, so a symbolic link is seen as a link and not as its
 * target.
 */
#include "shell/instance_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tarnwick::shell {

// The first failing test names the problem. An lstat error other than ENOENT, such as a parent
// that may not be searched, counts as not a folder.
FolderProblem privateFolderProblem(const std::filesystem::path& folder, uid_t user) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return errno == ENOENT ? FolderProblem::missing : FolderProblem::notAFolder;
  if (S_ISLNK(status.st_mode)) return FolderProblem::link;
  if (!S_ISDIR(status.st_mode)) return FolderProblem::notAFolder;
  if (status.st_uid != user) return FolderProblem::otherOwner;
  // Needs exactly 0700: 0750 fails, and so does 0600, which is closed to others but lacks the
  // owner's search bit. The mask leaves the set-id and sticky bits out of the comparison.
  if ((status.st_mode & 0777) != 0700) return FolderProblem::openToOthers;
  return FolderProblem::none;
}

const char* describeFolderProblem(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::none: return "private";
    case FolderProblem::missing: return "missing";
    case FolderProblem::notAFolder: return "not a folder";
    case FolderProblem::link: return "a symbolic link";
    case FolderProblem::otherOwner: return "owned by another user";
    case FolderProblem::openToOthers: return "not of mode 0700";
  }
  // Reached only by a value outside the enum; with no default above, compilers can warn about a
  // case left out.
  return "unusable";
}

namespace {

// A Unix socket's path holds at most kLongestSocketPath bytes (see there): a folder
// whose socket would not fit is passed over like an unusable one.
bool socketFits(const std::filesystem::path& folder) {
  // The 1 is the slash between folder and socket name.
  return folder.string().size() + 1 + kLongestSocketName <= kLongestSocketPath;
}

}  // namespace

// On success the folder is set, though refusal may still hold reasons from earlier candidates; an
// empty folder means that none would do. An empty runtimeDir is skipped without a reason.
InstanceFolder chooseInstanceFolder(const std::string& runtimeDir, const std::filesystem::path& tempDir, uid_t user) {
  InstanceFolder choice;
  const auto refuse = [&](const std::string& why) {
    if (!choice.refusal.empty()) choice.refusal += "; ";
    choice.refusal += why;
  };
  if (!runtimeDir.empty()) {
    const FolderProblem problem = privateFolderProblem(runtimeDir, user);
    if (problem != FolderProblem::none) {
      refuse("XDG_RUNTIME_DIR is " + std::string(describeFolderProblem(problem)));
    } else if (!socketFits(runtimeDir)) {
      refuse("XDG_RUNTIME_DIR is too long a path for a socket");
    } else {
      choice.folder = runtimeDir;
      return choice;
    }
  }
  const std::string own = "tarnwick-" + std::to_string(user);
  // The temporary folder, then /tmp itself when the temporary folder's path is too long.
  for (const std::filesystem::path& base : {tempDir, std::filesystem::path("/tmp")}) {
    const std::filesystem::path folder = base / own;
    // Tested before mkdir, so that no folder is created that could not be used.
    if (!socketFits(folder)) {
      refuse(folder.string() + " is too long a path for a socket");
      continue;
    }
    ::mkdir(folder.c_str(), 0700);  // fails when it exists: then it is checked like any other
    // mkdir makes one level only, so a temporary folder that does not exist shows up here as
    // missing and ends the search.
    const FolderProblem problem = privateFolderProblem(folder, user);
    if (problem == FolderProblem::none) {
      choice.folder = folder;
      return choice;
    }
    refuse(folder.string() + " is " + describeFolderProblem(problem));
    break;  // /tmp stands in only for a path too long, never for a folder that failed its check
  }
  return choice;
}

// The owner is tested before the type, so only the user's own entries can be ours or replaceable.
// A symbolic link owned by the user is replaceable, even when it points to a socket.
SocketEntry checkSocketEntry(const std::filesystem::path& path, uid_t user) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? SocketEntry::missing : SocketEntry::foreign;
  if (status.st_uid != user) return SocketEntry::foreign;
  return S_ISSOCK(status.st_mode) ? SocketEntry::ours : SocketEntry::replaceable;
}

// An existing folder is known by device and inode, as in "folder:5:42", so different paths or
// links to it give the same key. One not there yet is known by its path, so its key changes once
// it is created.
std::string instanceKey(const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return {};
  struct stat status {};
  if (::stat(dataFolder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return "folder:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(dataFolder, error);
  if (error) path = dataFolder;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  // If links cannot be resolved, the path is only tidied as text.
  if (error) resolved = path.lexically_normal();
  // A trailing slash leaves an empty filename; dropping it gives "/a/data/" and "/a/data" one key.
  // The root has no relative part and is kept.
  if (resolved.has_relative_path() && resolved.filename().empty()) resolved = resolved.parent_path();  // "…/data/"
  return "path:" + resolved.string();
}

}  // namespace tarnwick::shell
