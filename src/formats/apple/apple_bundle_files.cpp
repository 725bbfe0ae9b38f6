/*
 * Turns names found in a bundle into files that lie inside a given folder, and finds the icon with
 * their help. readBundleIcon builds a list of candidate names from the plist, passes each through
 * safeFile and returns the first one that can be read. safeFile compares fully resolved paths,
 * then walks the result again for links that resolving had to leave as they were.
 */
#include "formats/apple/apple_bundle_files.h"

#include <array>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/regular_file.h"

namespace tarnwick::apple::AppleBundleFiles {
namespace fs = std::filesystem;

namespace {

// The largest icon read.
constexpr std::uint64_t kMaxIconBytes = 256ull << 20;

// Tried in this order, so an .icns file wins over a .png of the same name.
constexpr std::array<std::string_view, 7> kIconExtensions = {"icns", "png", "tiff", "jpg",
                                                             "jpeg", "bmp", "gif"};

// True when some path from just below `base` down to `candidate` is still a symbolic link: one
// that weakly_canonical left unresolved because its target does not exist.
bool holdsDanglingLink(const fs::path& base, const fs::path& candidate) {
  std::error_code ec;
  fs::path walk = base;
  const fs::path rest = candidate.lexically_relative(base);
  for (const fs::path& component : rest) {
    walk /= component;
    const fs::file_status status = fs::symlink_status(walk, ec);
    if (ec) return false;  // nothing exists from here on
    if (fs::is_symlink(status)) return true;
  }
  return false;
}

}  // namespace

std::string_view extensionOf(std::string_view name) noexcept {
  // Cutting at the last slash first keeps a dot in a folder name out of it: "a.b/icon" has no
  // extension.
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

std::optional<fs::path> safeFile(std::string_view name, const fs::path& folder) {
  // Joining an absolute path would replace the base altogether, and file system calls would end
  // the name at a NUL.
  if (name.starts_with('/') || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec || base.empty()) return std::nullopt;
  const fs::path candidate = fs::weakly_canonical(base / fs::path(name), ec);
  if (ec) return std::nullopt;
  // The closing slash makes the test respect component borders: with base "/d/Res", the name
  // "../Res2/f" resolves to "/d/Res2/f", which starts with "/d/Res" but not with "/d/Res/". The
  // size test refuses the folder itself.
  std::string prefix = base.native();
  if (!prefix.ends_with('/')) prefix.push_back('/');
  const std::string& text = candidate.native();
  if (text.size() <= prefix.size() || !text.starts_with(prefix)) return std::nullopt;
  if (holdsDanglingLink(base, candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::vector<std::uint8_t>> readBundleIcon(const fs::path& contents, const PlistValue& plist) {
  std::vector<std::string> candidates;
  for (const std::string_view key : {"CFBundleIconFile", "CFBundleIconName"}) {
    const std::string* name = plist.textFor(key);
    if (name == nullptr || name->empty()) continue;
    candidates.push_back(*name);
    // A name such as "icon" gives eight candidates, the bare name first and then one for each
    // extension.
    if (extensionOf(*name).empty()) {
      for (const std::string_view extension : kIconExtensions)
        candidates.push_back(*name + "." + std::string(extension));
    }
  }
  // The folder is the outer loop, so a later name in Resources is preferred to an earlier one
  // directly in contents.
  for (const fs::path& folder : {contents / "Resources", contents}) {
    for (const std::string& candidate : candidates) {
      const auto location = safeFile(candidate, folder);
      if (!location) continue;
      try {
        return base::readRegularFile(*location, kMaxIconBytes);
      } catch (const base::Error&) {
        continue;  // missing, refused (a FIFO, a folder) or unreadable: try the next name
      }
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::apple::AppleBundleFiles
