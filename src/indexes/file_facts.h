// Facts computed from a dictionary file's bytes — its content fingerprint and its whole-file
// SHA-256 — remembered across processes, so that a library start does not read and hash every
// dictionary again to find its index folder and confirm its index files.
//
// A fact is kept with the file's path and stamp (dict::FileStamp: device, inode, size,
// modification and change times, taken before the file was read and found unchanged after):
// a file written since has another stamp, and its facts are computed again. This is the same
// trust the opening snapshots put in a stamp.
//
// Where: one small file, `file-facts`, in a folder the library names (keepIn: R/Openings, beside
// the snapshots). Until a folder is named, facts live in this process only. The file is a cache:
// unreadable, damaged or missing, it costs the next start its reads, nothing else. A new fact is
// appended as one line in one write (a start that meets a hundred new dictionaries writes a
// hundred lines, not a hundred files); a later line for the same file replaces an earlier one.
// The file is written anew, under a temporary name then renamed, when it is read and found
// damaged or mostly replaced lines, or has grown past half its bound. A line cut short by a crash
// is dropped when the file is read. Bounded: at most kMaxFacts facts and a file of at most
// kMaxFileBytes are read.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "dict/opening_cache.h"

namespace tarnwick::library::FileFacts {

enum class Fact {
  contentFingerprint,  // ContentFingerprint::compute: "<size>:<64 hex digits>"
  wholeFileHash,       // SourceHash::compute: 64 lower-case hex digits
};

inline constexpr std::size_t kMaxFacts = 4096;
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
inline constexpr const char* kFileName = "file-facts";

// Keeps facts in `folder` from now on (created when a fact is first written), reading what it
// holds once. Naming the folder already in use does nothing.
void keepIn(const std::filesystem::path& folder);

// The fact remembered for `file` with exactly this stamp.
std::optional<std::string> recall(Fact fact, const std::filesystem::path& file, const dict::FileStamp& stamp);

// Remembers a fact computed from `file` while it had `stamp` (a value of the wrong shape is
// ignored), and writes the folder's file when one is named.
void remember(Fact fact, const std::filesystem::path& file, const dict::FileStamp& stamp, const std::string& value);

// Forgets every fact in memory and the named folder (tests).
void resetForTesting();

}  // namespace tarnwick::library::FileFacts
