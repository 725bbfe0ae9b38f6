/*
 * Walks a folder tree and collects the entries whose names mark them as dictionaries. scanFolder
 * makes one Walk, whose folder method calls itself for subfolders and hands matches to take. A
 * false return unwinds the whole recursion, and the flags in the shared result say whether the cap
 * or a stop request caused it. The name test is shared with isDictionaryFileName, so a check of
 * one file and a walk agree.
 */
#include "scan/folder_scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "library/detection.h"
#include "library/format_table.h"
#include "scan/file_names.h"

namespace tarnwick::scan {
namespace {

namespace fs = std::filesystem;

struct Rules {
  std::unordered_set<std::string> extensions;
  std::unordered_set<std::string> packages;

  Rules() {
    static const std::set<std::string> generic{"dz", "xml", "gz", "ttl", "zip"};
    for (auto& extension : library::DictionaryTypes::fileExtensions()) {
      if (!generic.contains(extension)) extensions.insert(std::move(extension));
    }
    for (auto& extension : library::DictionaryTypes::packageExtensions()) packages.insert(std::move(extension));
  }
};

// The static is built on first use, which C++ makes thread-safe, and is only read afterwards, so
// scans on several threads can share it.
const Rules& rules() {
  static const Rules shared;
  return shared;
}

// `lowerName` must be the lower-cased file name of `path`. For a WordNet-like name the detection
// alone decides; the extension rules are not tried after it.
bool takesFileName(const fs::path& path, const std::string& lowerName) {
  if (library::DictionaryTypes::isWordNetFilename(lowerName)) {
    return library::DictionaryTypes::detect(path, false) == dict::DictionaryFormat::wordNet;
  }
  if (rules().extensions.contains(extensionOf(lowerName))) return true;
  // The extension of "a.dsl.dz" is "dz", which Rules leaves out, so these double endings need
  // their own test.
  return lowerName.ends_with(".dsl.dz") || lowerName.ends_with(".xdxf.dz");
}

bool isSystemFolder(const fs::path& path) {
  const std::string text = path.lexically_normal().string();
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    // The added slash keeps the match to whole names: "/dev/x" matches "/dev", but "/devices" does
    // not.
    const std::string prefix(root);
    if (text == prefix || text.starts_with(prefix + "/")) return true;
  }
  return false;
}

struct Walk {
  std::stop_token stop;
  std::size_t cap;
  FolderScanResult result;
  std::set<std::pair<dev_t, ino_t>> visited;

  // False when the walk must end (cap reached or cancelled).
  bool folder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
    // The folder is recorded before its entries are read, so a link inside it that leads back
    // finds it visited. Inode numbers repeat across file systems, hence the pair with the device.
    if (!visited.emplace(info.st_dev, info.st_ino).second) return true;
    if (isSystemFolder(folder)) return true;
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (stop.stop_requested()) break;
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      if (stop.stop_requested()) {
        result.cancelled = true;
        return false;
      }
      const std::string name = entry.filename().string();
      if (name.empty() || name.front() == '.') continue;
      // stat follows links: a link to a dictionary file is taken, a link to a folder is entered
      // (once: see `visited`).
      struct stat target {};
      if (::stat(entry.c_str(), &target) != 0) continue;
      const std::string lowerName = lowerAscii(name);
      if (S_ISDIR(target.st_mode)) {
        if (rules().packages.contains(extensionOf(lowerName))) {
          if (!take(entry)) return false;
          continue;
        }
        if (!this->folder(entry)) return false;
        continue;
      }
      if (!S_ISREG(target.st_mode)) continue;
      if (takesFileName(entry, lowerName) && !take(entry)) return false;
    }
    // This catches a stop that cut the listing short; a folder with no entries would otherwise
    // return true.
    if (stop.stop_requested()) {
      result.cancelled = true;
      return false;
    }
    return true;
  }

  bool take(const fs::path& item) {
    // The test comes before the push, so exactly `cap` matches leave `capped` false; with a cap of
    // 2, the third match sets it.
    if (result.items.size() >= cap) {
      result.capped = true;
      return false;
    }
    result.items.push_back(item);
    return true;
  }
};

}  // namespace

FolderScanResult scanFolder(const fs::path& root, std::stop_token stop, std::size_t cap) {
  Walk walk{std::move(stop), cap, {}, {}};
  walk.folder(root);
  return std::move(walk.result);
}

bool isDictionaryFileName(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return takesFileName(path, lowerAscii(path.filename().string()));
}

}  // namespace tarnwick::scan
