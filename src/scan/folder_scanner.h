// The folder scanner: the dictionary files and bundles beneath a folder the user picked to add,
// recognised by their names (a WordNet-like name also by its first bytes).
//
// What is taken: a regular file (or a link to one) whose extension is a format's own extension
// (not the generic "dz", "xml", "gz", "ttl", "zip"), or whose name ends with ".dsl.dz" or
// ".xdxf.dz"; a regular file with a WordNet-like name whose head the registry recognises as
// WordNet; a folder whose extension is a package extension (".dictionary"), taken whole and not
// entered. Nothing else is taken: FIFOs, sockets and devices are never opened, and a folder
// named like a dictionary ("z.dsl") is entered but not offered. Hidden names (leading ".") are
// passed over with everything below them.
//
// The walk is depth first, each folder's entries in name order (so results are the same on
// every run). Links to folders are followed, but a folder already visited (same device and
// inode) is never entered again, so a link loop ends. /proc, /sys and /dev are never entered.
// The walk stops when `stop` is requested (checked before every entry) and when `cap` items
// were found (then `capped` is set). Unreadable folders are passed over. Never throws; touches
// no shared state; may run on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace tarnwick::scan {

inline constexpr std::size_t kDefaultCandidateCap = 5000;

struct FolderScanResult {
  std::vector<std::filesystem::path> items;  // in visiting order; never the root itself
  bool capped = false;                       // the walk ended at the cap
  bool cancelled = false;                    // the walk ended because `stop` was requested
};

FolderScanResult scanFolder(const std::filesystem::path& root, std::stop_token stop = {},
                            std::size_t cap = kDefaultCandidateCap);

// The name rule alone (no file is read except the head of a WordNet-like name): true when the
// regular file at `path` is a dictionary the scanner takes.
bool isDictionaryFileName(const std::filesystem::path& path);

}  // namespace tarnwick::scan
