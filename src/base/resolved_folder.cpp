#include "base/resolved_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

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

namespace {

namespace fs = std::filesystem;

fs::path linkText(const fs::path& link) {
  std::error_code error;
  fs::path target = fs::read_symlink(link, error);
  if (error) {
    throw Error(categoryFromErrno(error.value()), "cannot read the link " + link.string() + ": " + error.message(),
                {link, {}, {}});
  }
  return target;
}

}  // namespace

RefusedLink::RefusedLink(const std::filesystem::path& link)
    : Error(ErrorCategory::unreadable, "the link " + link.string() + " is owned by another user: not followed",
            {link, {}, {}}) {}

std::filesystem::path ownLinksFollowed(const std::filesystem::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  // The parts still to walk, first at the back; a link's text is put in front of what is left.
  std::vector<fs::path> left;
  for (const fs::path& part : absolute.relative_path()) left.push_back(part);
  std::reverse(left.begin(), left.end());
  fs::path at = absolute.root_path();
  int followed = 0;
  while (!left.empty()) {
    const fs::path part = std::move(left.back());
    left.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    struct stat link {};
    // Not a link, or nothing there (what opens it says why): taken as it is.
    if (::lstat(next.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      at = next;
      continue;
    }
    struct stat folder {};
    const bool folderOwner = ::stat(at.c_str(), &folder) == 0 && folder.st_uid == link.st_uid;
    if (link.st_uid != ::geteuid() && !folderOwner) throw RefusedLink(next);
    if (++followed > 40) {
      throw Error(categoryFromErrno(ELOOP), "too many links on the way to " + path.string(), {path, {}, {}});
    }
    const fs::path target = linkText(next);
    std::vector<fs::path> parts;
    for (const fs::path& piece : target.relative_path()) parts.push_back(piece);
    left.insert(left.end(), parts.rbegin(), parts.rend());
    if (target.is_absolute()) at = target.root_path();
  }
  if (at.has_relative_path() && at.filename().empty()) at = at.parent_path();
  return at;
}

}  // namespace tarnwick::base
