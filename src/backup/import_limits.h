// Every limit a backup file meets on import, in one place.
//
// The file: at most kMaxBackupBytes, nested at most kMaxBackupDepth deep, or it is unreadable.
// One item: a path, group name or query over its cap is skipped, the rest of the file applies.
// Counts: a file holding more groups, members in one group or history entries than an import may
// add is refused whole, before anything is applied (ImportLimit names the count exceeded), so an
// import is never left half done.
//
// The counts are far above what a reader's own export holds, and low enough that applying what
// they allow never holds the window: a library of several hundred dictionaries already nears the
// process's file descriptors, and groups are made by hand, so 1,000 groups of at most 10,000
// members is more than any library has; the reader shows the newest 10,000 look-ups, and 100,000
// is about nine years of thirty look-ups a day.
#pragma once

#include <cstddef>

namespace tarnwick::backup {

// The largest backup file read (100,000 history entries take about 10 MiB).
inline constexpr std::size_t kMaxBackupBytes = 64u * 1024u * 1024u;
// The deepest nesting of arrays and objects accepted; a backup needs four levels.
inline constexpr int kMaxBackupDepth = 64;

// Items over these byte lengths are skipped.
inline constexpr std::size_t kMaxImportedPath = 4096;
inline constexpr std::size_t kMaxImportedName = 256;
inline constexpr std::size_t kMaxImportedQuery = 1024;

// A file over one of these counts is refused whole.
inline constexpr std::size_t kMaxImportedGroups = 1'000;
inline constexpr std::size_t kMaxGroupMembers = 10'000;
inline constexpr std::size_t kMaxImportedHistory = 100'000;

enum class ImportLimit { groups, groupMembers, historyEntries };

}  // namespace tarnwick::backup
