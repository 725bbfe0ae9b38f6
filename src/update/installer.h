// Replacing the program's own installation with a verified release archive.
//
// Only a user-owned installation is ever replaced, and never by a process running as root: the
// installation root (the prefix holding bin/tarnwick) must be a folder owned by the real user, in
// a folder the user owns, outside the distribution's places (/usr, /bin, /lib, /etc, /opt and /);
// a Debian-installed program is updated by the package manager, never here. Nothing is executed:
// no installer script runs, the archive's files are only written.
//
// The archive is a ZIP of the installation's files (stored or DEFLATE, read by codec/zip_archive):
// names are relative paths; an absolute name, a ".." segment, a backslash, NUL or an empty
// segment refuses the whole archive. Files under "bin/" and "libexec/" are written executable
// (0755), all others 0644. The new tree is unpacked beside the root, then swapped in with two
// renames; a failure leaves the old installation in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::update {

// Why `root` may not be replaced by this process; nothing when it may.
std::optional<std::string> whyNotReplaceable(const std::filesystem::path& root);

// Unpacks `archive` and puts it in place of `root`. Throws UpdateError (notInstallable,
// installFailed).
void installArchive(const std::filesystem::path& archive, const std::filesystem::path& root);

// The installation root of the running program: the folder above the executable's folder.
std::filesystem::path runningInstallRoot();

}  // namespace tarnwick::update
