/*
 * Replaces an installation folder in stages, so that the old tree stays usable until the new one
 * is complete. installArchive() first asks whyNotReplaceable(), then checks every entry name
 * before it creates anything, unpacks into a temporary folder beside the root and swaps the two by
 * renaming. Failures of reading, unpacking and swapping that it catches leave as UpdateError.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "codec/zip_archive.h"
#include "update/update_feed.h"

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

// lstat does not follow a final symbolic link, so a link to a folder counts as no folder and is
// refused.
bool ownedByUser(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

bool safeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view segment = name.substr(start, end - start);
    // In "a//b" the second segment is empty and ends before the name does, so the name is refused;
    // an empty segment at the very end, after a closing slash, is let through.
    if (segment == ".." || segment == "." || (segment.empty() && end != name.size())) return false;
    start = end + 1;
  }
  return true;
}

// For root /home/u/app and tag "update" this makes /home/u/.app.update- plus six characters that
// mkdtemp fills into the pattern itself. Sharing the root's parent matters because rename cannot
// cross file systems. mkdtemp gives the folder mode 0700, which installArchive() widens before the
// swap.
fs::path uniqueSibling(const fs::path& root, const char* tag) {
  std::string pattern =
      (root.parent_path() / ("." + root.filename().string() + "." + tag + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw UpdateError(UpdateError::Kind::installFailed, "cannot make a folder beside the installation");
  return pattern;
}

}  // namespace

std::optional<std::string> whyNotReplaceable(const fs::path& root) {
  if (::geteuid() == 0 || ::getuid() == 0) return "the program runs as root";
  if (root.empty() || !root.is_absolute()) return "no installation folder";
  const fs::path normal = root.lexically_normal();
  for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/opt", "/var"}) {
    const auto relative = normal.lexically_relative(system);
    // /usr/local/app relative to /usr is local/app, so it is refused; /home/u/app gives
    // ../home/u/app and passes. The comparison goes by whole components and reads no links.
    if (!relative.empty() && *relative.begin() != "..") return "a system place";
  }
  // The loop misses "/", whose path relative to /usr is "..".
  if (normal == normal.root_path()) return "a system place";
  if (!ownedByUser(normal)) return "the installation is not the user's own";
  // The swap renames entries in the parent folder, so that folder must belong to the user as well.
  if (!ownedByUser(normal.parent_path())) return "the installation's folder is not the user's own";
  return std::nullopt;
}

void installArchive(const fs::path& archivePath, const fs::path& root) {
  if (const auto why = whyNotReplaceable(root)) throw UpdateError(UpdateError::Kind::notInstallable, *why);
  std::optional<codec::ZipArchive> archive;
  std::vector<std::string> names;
  try {
    archive.emplace(archivePath);
    names = archive->filenames();
  } catch (const std::exception& error) {
    throw UpdateError(UpdateError::Kind::installFailed, error.what());
  }
  if (names.empty()) throw UpdateError(UpdateError::Kind::installFailed, "the archive is empty");
  for (const std::string& name : names) {
    if (!safeEntryName(name))
      throw UpdateError(UpdateError::Kind::installFailed, "the archive names a file outside it");
  }
  const fs::path staged = uniqueSibling(root, "update");
  const auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(staged, ignored);
  };
  try {
    for (const std::string& name : names) {
      const auto bytes = archive->bytesForName(name);
      if (!bytes) throw UpdateError(UpdateError::Kind::installFailed, "an entry vanished");
      const fs::path target = staged / name;
      fs::create_directories(target.parent_path());
      const bool executable = name.starts_with("bin/") || name.starts_with("libexec/");
      // O_EXCL makes a second entry of the same name fail, which gives up the whole update instead
      // of overwriting the first.
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            executable ? 0755 : 0644);
      if (fd < 0) throw UpdateError(UpdateError::Kind::installFailed, "cannot write " + name);
      std::size_t written = 0;
      // write may take only part of the data: if 4096 of 10000 bytes go out, the next call starts
      // at 4096 with 5904 left. An empty entry skips the loop and leaves an empty file.
      while (written < bytes->size()) {
        const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
        if (n <= 0) {
          ::close(fd);
          throw UpdateError(UpdateError::Kind::installFailed, "cannot write " + name);
        }
        written += static_cast<std::size_t>(n);
      }
      // The data must reach the disk before the swap, since the old tree is deleted afterwards.
      if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw UpdateError(UpdateError::Kind::installFailed, "cannot write " + name);
    }
    ::chmod(staged.c_str(), 0755);
  } catch (const UpdateError&) {
    discard();
    throw;
  } catch (const std::exception& error) {
    discard();
    throw UpdateError(UpdateError::Kind::installFailed, error.what());
  }
  const fs::path previous = uniqueSibling(root, "previous");
  // Only the unique name is wanted; the empty folder makes way for the old installation.
  fs::remove(previous);
  if (::rename(root.c_str(), previous.c_str()) != 0) {
    discard();
    throw UpdateError(UpdateError::Kind::installFailed, "cannot move the old installation aside");
  }
  // Between the two renames nothing stands at root, so a failure here moves the old tree back
  // before reporting.
  if (::rename(staged.c_str(), root.c_str()) != 0) {
    ::rename(previous.c_str(), root.c_str());
    discard();
    throw UpdateError(UpdateError::Kind::installFailed, "cannot put the new installation in place");
  }
  // The new installation is already in place, so a failed clean-up is not an error; it only leaves
  // the old folder behind.
  std::error_code ignored;
  fs::remove_all(previous, ignored);
}

// /home/u/app/bin/tarnwick gives /home/u/app. When the link cannot be read the result is empty,
// which whyNotReplaceable() refuses.
fs::path runningInstallRoot() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path().parent_path();
}

}  // namespace tarnwick::update
